"""Jobs: the handle on a stored task, and the task vocabulary."""
from enum import Enum

from brontel._native.job import Job, JobStats, job_statuses, job_types, milestone_value_of
from brontel.lib.help_decorator import help_decorate

__all__ = ["Job", "JobStats", "JobType", "JobStatus", "MilestoneStep"]

JobType = type("JobType", (), dict(job_types()))
JobStatus = help_decorate("Enum, used to describe a job status")(type("JobStatus", (), dict(job_statuses())))


class MilestoneStep(Enum):
    DEDUCTION = "DEDUCTION"
    DATA_NODE_INIT = "DATA_NODE_INIT"
    TABLE_INIT = "TABLE_INIT"
    SNAPSHOT = "SNAPSHOT"
    CDC = "CDC"
    NONE = None

    @classmethod
    def value_of(cls, text):
        """The step whose value is `text`; ValueError for an unknown text."""
        return cls[milestone_value_of(text)]

