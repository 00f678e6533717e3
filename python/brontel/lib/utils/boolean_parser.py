"""The start conditions of project flows: boolean expressions over event
names, parsed into trees and evaluated against the events seen."""
from brontel._native.project import BooleanParser
from brontel.lib.errors import BooleanParserError

__all__ = ["BooleanParser", "BooleanParserError"]
