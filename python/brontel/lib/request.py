"""The request session `req` shared by every server call, and the resource helper Api."""
from brontel._native import (Api, InspectApi, RequestSession, Response, base_url_for, form_encode, req,
                             response_json, set_req, string_to_sign)

__all__ = ["req", "set_req", "RequestSession", "Response", "Api", "InspectApi", "response_json",
           "string_to_sign", "form_encode", "base_url_for"]
