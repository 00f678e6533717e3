"""Projects: a directory of flow files and the project file that says which
flows run, after which events of other flows and under which conditions."""
import os as _os

from brontel._native import project as _native
from brontel.lib.errors import ProjectError

_native._set_templates_directory(_os.path.join(_os.path.dirname(__file__), "templates"))


class ProjectInterface:
    """The operations every kind of project offers."""

    def init(self):
        raise NotImplementedError

    def save(self, path=None, name=None, id=None):
        raise NotImplementedError

    def start(self, path=None, name=None, id=None):
        raise NotImplementedError

    def stop(self, path=None, name=None, id=None):
        raise NotImplementedError

    def delete(self, path=None, name=None, id=None):
        raise NotImplementedError

    def reset(self, path=None, name=None, id=None):
        raise NotImplementedError

    def setSchedule(self, cron):
        raise NotImplementedError

    def exclude(self, path):
        raise NotImplementedError

    def add_flow(self, flow, depended=""):
        raise NotImplementedError

    def before_start(self):
        raise NotImplementedError

    def after_start(self):
        raise NotImplementedError

    def scan(self, quiet=False):
        raise NotImplementedError


class Project(_native.Project, ProjectInterface):
    """A project directory: its flow files and its project file."""


ProjectScheduler = _native.ProjectScheduler

__all__ = ["Project", "ProjectInterface", "ProjectScheduler", "ProjectError"]
