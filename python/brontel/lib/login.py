"""Sign-in with an access code (self-hosted server) or a key pair (hosted service)."""
from brontel._native import (LoginApi, LoginResult, UserInfo, hosted_default_server, login_with_access_code,
                             login_with_ak_sk, welcome_time)

__all__ = ["login_with_access_code", "login_with_ak_sk", "LoginApi", "LoginResult", "UserInfo",
           "hosted_default_server", "welcome_time"]
