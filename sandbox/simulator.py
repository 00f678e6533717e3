"""Simulated agents: they run started tasks through their states.

A run goes scheduled -> wait_run -> running, copies the source tables
(initial sync), then either completes or follows the change stream (CDC)
until it is stopped. Every simulated second the task's measurement sample
grows and log lines are written. All waits go through the time scale.

What a run reads and writes comes from the task's graph (dataflow.Plan):
it reads every row of its source tables, writes the rows that pass the
stages' tests, and its target tables appear in the target connection's
metadata with the rows they hold.

A behaviour that a test set for the task's name (behaviours.py) may keep a
started task in edit, fail its run, or hide its attrs; the verification
behaviour shapes every verification run started while it is set.
"""
from __future__ import annotations

import asyncio
import itertools
import random
import sys
import traceback
from typing import Coroutine

from . import dataflow, records
from .behaviours import EDIT, ERROR, NO_ATTRS, InspectBehaviour, TaskBehaviour
from .settings import Settings
from .store import Store, iso_time, now_ms

ACTIVE = ("scheduled", "wait_run", "running")
DEFAULT_RUN_TYPE = "initial_sync+cdc"
SNAPSHOT_ROWS_PER_SECOND = 2000
LOG_LIMIT = 5000
SAMPLE_FIELDS = (
    "inputInsertTotal", "inputUpdateTotal", "inputDeleteTotal", "inputDdlTotal", "inputOthersTotal",
    "outputInsertTotal", "outputUpdateTotal", "outputDeleteTotal", "outputDdlTotal", "outputOthersTotal",
    "tableTotal", "createTableTotal", "snapshotTableTotal", "initialCompleteTime", "sourceConnection",
    "targetConnection", "snapshotDoneAt", "snapshotRowTotal", "snapshotInsertRowTotal", "inputQps",
    "outputQps", "currentSnapshotTableRowTotal", "currentSnapshotTableInsertRowTotal", "replicateLag",
    "snapshotStartAt", "currentEventTimestamp", "snapshotDoneCost", "outputQpsMax", "outputQpsAvg",
    "lastFiveMinutesQps",
)


def empty_sample(task: dict) -> dict:
    sample = {name: 0 for name in SAMPLE_FIELDS}
    sample.update({"sourceConnection": "", "targetConnection": "", "snapshotDoneAt": None,
                   "snapshotStartAt": None, "initialCompleteTime": None, "currentEventTimestamp": None,
                   "taskId": task["id"], "taskRecordId": task.get("taskRecordId")})
    return sample


def write_log(store: Store, task: dict, level: str, message: str) -> None:
    """Appends one monitoring log entry of the task's current run."""
    entries = store.logs.setdefault(task["id"], [])
    stamp = now_ms()
    entries.append({
        "id": store.new_id(), "level": level, "message": message, "timestamp": stamp, "date": iso_time(stamp),
        "taskId": task["id"], "taskRecordId": task.get("taskRecordId"), "taskName": task.get("name"),
        "logTags": [], "errorStack": None,
    })
    if len(entries) > LOG_LIMIT:
        del entries[: len(entries) - LOG_LIMIT]


def mark_milestone(task: dict, step: str, status: str) -> None:
    milestones = task.setdefault("attrs", {}).setdefault("milestone", {})
    milestones[step] = {"status": status, "begin": milestones.get(step, {}).get("begin") or now_ms(),
                        "end": now_ms() if status in ("FINISH", "ERROR") else None}
    if status in ("RUNNING", "FINISH"):
        task["syncStatus"] = step


class Simulator:
    def __init__(self, store: Store, settings: Settings):
        self.store = store
        self.settings = settings
        self.runs: dict[str, asyncio.Task] = {}
        # The plan of each task's current run (by task id), kept while the run can resume.
        self.plans: dict[str, tuple[str | None, dataflow.Plan]] = {}
        # The behaviour each task's current run started with (by task id).
        self.started_with: dict[str, TaskBehaviour | None] = {}
        # What verification runs started from now on do (set through the admin API).
        self.inspect_behaviour = InspectBehaviour()

    # ---- helpers -------------------------------------------------------
    async def sleep(self, simulated_seconds: float) -> None:
        await asyncio.sleep(self.settings.seconds(simulated_seconds))

    def log(self, task: dict, level: str, message: str) -> None:
        write_log(self.store, task, level, message)

    def set_status(self, task: dict, status: str) -> None:
        task["status"] = status
        task["last_updated"] = iso_time()
        for sub_task in task.get("statuses") or []:
            sub_task["status"] = status

    @staticmethod
    def set_milestone(task: dict, step: str, status: str) -> None:
        mark_milestone(task, step, status)

    def active_count(self) -> int:
        return sum(1 for task in self.store["tasks"].values()
                   if task.get("status") in ACTIVE and task.get("syncType") != "connHeartbeat")

    def _spawn(self, key: str, work: Coroutine) -> None:
        self.cancel(key)
        self.runs[key] = asyncio.get_running_loop().create_task(work)

    def cancel(self, task_id: str) -> None:
        run = self.runs.pop(task_id, None)
        if run is not None and not run.done():
            run.cancel()

    def forget(self, task_id: str) -> None:
        """Drops what a deleted task's runs left behind."""
        self.cancel(task_id)
        self.plans.pop(task_id, None)
        self.started_with.pop(task_id, None)

    async def close(self) -> None:
        for task_id in list(self.runs):
            self.cancel(task_id)
        self.plans.clear()
        self.started_with.clear()

    def served(self, task: dict) -> dict:
        """The task's record as the platform shows it."""
        behaviour = self.started_with.get(task.get("id"))
        if behaviour is not None and behaviour.behaviour == NO_ATTRS:
            return {key: value for key, value in task.items() if key != "attrs"}
        return task

    # ---- operations ----------------------------------------------------
    def start(self, task: dict) -> str:
        """Starts one task; returns "ok" or the refusal code."""
        if task.get("status") in ACTIVE:
            return "ok"
        if task.get("status") == "stopping":
            return "Task.StatusIsStopping"
        behaviour = self.store.task_behaviours.get(task.get("name"))
        if behaviour is not None and behaviour.behaviour == EDIT:
            # Accepted, yet never scheduled: it takes no slot and no agent runs it.
            self.started_with[task["id"]] = behaviour
            self.set_status(task, "edit")
            return "ok"
        if self.settings.schedule_limit and self.active_count() >= self.settings.schedule_limit:
            return "Task.ScheduleLimit"
        if not task.get("taskRecordId"):
            task["taskRecordId"] = self.store.new_id()
            self.store.samples[task["id"]] = empty_sample(task)
        if not task.get("statuses"):
            # The sub-task that an agent runs for this task.
            task["statuses"] = [{"id": self.store.new_id(), "type": task.get("syncType"), "status": "scheduled"}]
        task["startTime"] = task["lastStartDate"] = iso_time()
        task.setdefault("attrs", {})["milestone"] = {}
        self.started_with[task["id"]] = behaviour
        self.set_status(task, "scheduled")
        self.log(task, "INFO", f"Task {task['name']} scheduled, waiting for an agent")
        self._spawn(task["id"], self._guarded(task))
        return "ok"

    def stop(self, task: dict, force: bool) -> str:
        if task.get("status") not in ACTIVE:
            return "Task.StatusNotRunning"
        self.set_status(task, "stopping")
        task["stoppingTime"] = iso_time()
        self.log(task, "INFO", f"Task {task['name']} is stopping{' (forced)' if force else ''}")
        self._spawn(task["id"], self._finish_stop(task, 0.2 if force else 1.0))
        return "ok"

    def reset(self, task: dict) -> str:
        if task.get("status") in ACTIVE + ("stopping",):
            return "Task.StatusIsRunning"
        self.cancel(task["id"])
        self.plans.pop(task["id"], None)
        for key in ("taskRecordId", "syncStatus", "startTime", "stopTime"):
            task.pop(key, None)
        task.setdefault("attrs", {}).pop("milestone", None)
        self.store.samples.pop(task["id"], None)
        self.set_status(task, "wait_start")
        return "ok"

    def load_schema(self, connection: dict) -> None:
        """Has an agent test the connection and load its tables again."""
        connection.update({"status": "testing", "loadFieldsStatus": "loading", "loadFieldErrMsg": ""})
        self._spawn("connection:" + connection["id"], self._load_schema(connection))

    async def _load_schema(self, connection: dict) -> None:
        await self.sleep(2)
        failing = self.store.is_failing(connection)
        connection["response_body"] = {"validate_details": records.validate_details(connection, failing)}
        if failing:
            connection.update({"status": "invalid", "loadFieldsStatus": "error",
                               "loadFieldErrMsg": "Unable to connect to the database", "last_updated": iso_time()})
        else:
            connection["status"] = "ready"
            records.load_tables(self.store, connection)

    def run_inspect(self, inspect: dict) -> None:
        """Has an agent compare the source and target tables of a verification task.

        The run follows the verification behaviour in force now, even if it changes meanwhile.
        """
        inspect["status"] = "scheduling"
        behaviour = self.inspect_behaviour
        if behaviour.no_result:
            # Accepted, yet no agent takes it up: no record, and an earlier run of it ends too.
            self.cancel("inspect:" + inspect["id"])
            return
        # Made now, so that a reader right after the start request already sees it scheduling.
        result = self.store.add("inspect_results", {
            "inspect_id": inspect["id"], "inspectId": inspect["id"], "status": "scheduling", "result": None,
            "createTime": iso_time(), "stats": [], "progress": 0})
        self._spawn("inspect:" + inspect["id"], self._inspect(inspect, result, behaviour))

    async def _inspect(self, inspect: dict, result: dict, behaviour: InspectBehaviour) -> None:
        tables = inspect.get("tasks") or []
        run_seconds = 1 + len(tables) if behaviour.run_seconds is None else behaviour.run_seconds
        if behaviour.skip_running:
            await self.sleep(behaviour.start_seconds + run_seconds)
        else:
            await self.sleep(behaviour.start_seconds)
            result["status"] = inspect["status"] = "running"
            await self.sleep(run_seconds)
        flow = self.store.get("tasks", str(inspect.get("flowId", ""))) or {}
        passed = flow.get("status") != "error" if behaviour.result is None else behaviour.result == "passed"
        rows = (self.store.samples.get(flow.get("id", "")) or {}).get("outputInsertTotal", 0)
        result.update({
            "status": "done", "result": "passed" if passed else "failed", "progress": 1, "end": iso_time(),
            "firstSourceTotal": rows, "firstTargetTotal": rows if passed else 0,
            "stats": [{"taskId": t.get("taskId"), "source": {"table": (t.get("source") or {}).get("table")},
                       "result": "passed" if passed else "failed"} for t in tables if isinstance(t, dict)],
        })
        inspect.update({"status": "done", "result": result["result"]})

    # ---- the run -------------------------------------------------------
    async def _finish_stop(self, task: dict, simulated_seconds: float) -> None:
        await self.sleep(simulated_seconds)
        self.set_status(task, "stop")
        task["stopTime"] = iso_time()
        self.log(task, "INFO", f"Task {task['name']} stopped")

    async def _guarded(self, task: dict) -> None:
        """Runs the task; a fault of the simulation itself ends it in error instead of leaving it hanging."""
        try:
            await self._run(task)
        except asyncio.CancelledError:
            raise
        except Exception as error:  # a sandbox bug: the task must still reach a final state
            traceback.print_exc(file=sys.stderr)
            self.log(task, "ERROR", f"Task {task['name']} failed: {type(error).__name__}: {error}")
            self.set_status(task, "error")

    async def _run(self, task: dict) -> None:
        agent = next((a for a in self.store["agents"].values() if str(a.get("status")).lower() == "running"), None)
        await self.sleep(1)
        task["agentId"] = (agent or {}).get("processId")
        self.set_status(task, "wait_run")
        self.log(task, "INFO", f"Task assigned to agent {(agent or {}).get('name', 'local')}")
        await self.sleep(1)
        self.set_milestone(task, "DEDUCTION", "FINISH")
        sources, targets = self._endpoints(task)
        broken = [c for c in sources + targets if self.store.is_failing(c)]
        if broken:
            self.set_milestone(task, "DATA_NODE_INIT", "ERROR")
            self.log(task, "ERROR", f"Data node init failed: cannot connect to {broken[0]['name']}, "
                                    "name or service not known")
            self.set_status(task, "error")
            return
        self.set_milestone(task, "DATA_NODE_INIT", "FINISH")
        self.set_status(task, "running")
        sample = self.store.samples.setdefault(task["id"], empty_sample(task))
        sample["sourceConnection"] = ",".join(c["name"] for c in sources)
        sample["targetConnection"] = ",".join(c["name"] for c in targets)
        self.log(task, "INFO", f"Task {task['name']} started on source {sample['sourceConnection']}")
        self.log(task, "DEBUG", "Source and target nodes initialised")
        # The record says what the run does, also for a task saved without a type.
        run_type = task["type"] = task.get("type") or DEFAULT_RUN_TYPE
        resuming = run_type == "initial_sync+cdc" and bool(sample.get("snapshotDoneAt"))
        snapshot = run_type in ("initial_sync", "initial_sync+cdc") and not resuming
        if snapshot and sample.get("snapshotStartAt"):
            # An initial sync run again counts afresh.
            sample = self.store.samples[task["id"]] = dict(
                empty_sample(task), sourceConnection=sample["sourceConnection"],
                targetConnection=sample["targetConnection"])
        plan = self._plan(task, fresh=snapshot)
        created = dataflow.open_targets(self.store, plan, fresh=snapshot)
        sample["createTableTotal"] += created
        for warning in plan.warnings[plan.logged:]:
            # Stages the sandbox cannot evaluate pass every row: said once, in one line each.
            self.log(task, "WARN", warning)
        plan.logged = len(plan.warnings)
        self.set_milestone(task, "TABLE_INIT", "FINISH")
        copying = self._copy(task, sample, sources, plan, resuming, snapshot, follow=run_type != "initial_sync")
        behaviour = self.started_with.get(task["id"])
        if behaviour is not None and behaviour.behaviour == ERROR:
            await self._fail_after(task, copying, behaviour.after_seconds)
            return
        await copying
        self.set_status(task, "complete")
        self.log(task, "INFO", f"Task {task['name']} completed")

    async def _copy(self, task: dict, sample: dict, sources: list[dict], plan: dataflow.Plan,
                    resuming: bool, snapshot: bool, follow: bool) -> None:
        """The initial sync and the change stream; it ends only when it does not follow changes."""
        if resuming:
            # A restarted task of the same run resumes the change stream.
            self.set_milestone(task, "SNAPSHOT", "FINISH")
        elif snapshot:
            await self._snapshot(task, sample, plan)
            if not follow:
                return
        await self._follow_changes(task, sample, sources, plan)

    async def _fail_after(self, task: dict, copying: Coroutine, simulated_seconds: float) -> None:
        """Lets the run copy for that long, then ends it in error, as a test asked.

        A copy that ends sooner (an initial sync) leaves the task running until then, so
        the failure always comes after the same running time.
        """
        loop = asyncio.get_running_loop()
        failing_at = loop.time() + self.settings.seconds(simulated_seconds)
        work = asyncio.ensure_future(copying)
        try:
            await asyncio.wait({work}, timeout=self.settings.seconds(simulated_seconds))
            if work.done():
                work.result()  # a fault of the simulation ends the run as any other
                await asyncio.sleep(max(0.0, failing_at - loop.time()))
        finally:
            work.cancel()
        for step in (task.get("attrs") or {}).get("milestone", {}).values():
            if step.get("status") == "RUNNING":
                step.update(status="ERROR", end=now_ms())
        self.log(task, "ERROR", f"Task {task['name']} failed: injected failure")
        self.set_status(task, "error")

    def _plan(self, task: dict, fresh: bool) -> dataflow.Plan:
        """The run's plan: the one of the run being resumed, or one read from the task's graph now."""
        kept = self.plans.get(task["id"])
        if not fresh and kept is not None and kept[0] == task.get("taskRecordId"):
            return kept[1]
        plan = dataflow.build_plan(self.store, task)
        self.plans[task["id"]] = (task.get("taskRecordId"), plan)
        return plan

    def _endpoints(self, task: dict) -> tuple[list[dict], list[dict]]:
        dag = task.get("dag") or {}
        targets_ids = {edge.get("target") for edge in dag.get("edges", [])}
        sources_ids = {edge.get("source") for edge in dag.get("edges", [])}
        sources, targets = [], []
        for node in dag.get("nodes", []):
            connection = self.store.get("connections", node.get("connectionId", ""))
            if connection is None:
                continue
            if node.get("id") not in targets_ids:
                sources.append(connection)
            elif node.get("id") not in sources_ids:
                targets.append(connection)
        return sources, targets

    async def _snapshot(self, task: dict, sample: dict, plan: dataflow.Plan) -> None:
        self.set_milestone(task, "SNAPSHOT", "RUNNING")
        started = now_ms()
        sample.update({"tableTotal": len(plan.sources), "snapshotStartAt": started,
                       "snapshotRowTotal": plan.row_total, "snapshotTableTotal": 0})
        self.log(task, "INFO", f"Initial sync started: {len(plan.sources)} tables, {plan.row_total} rows")
        ticks = 0
        for source in plan.sources:
            copied, written = 0, 0
            rows = source.data.rows() if source.data is not None else iter(())
            sample.update({"currentSnapshotTableRowTotal": source.count, "currentSnapshotTableInsertRowTotal": 0})
            while copied < source.count:
                await self.sleep(1)
                ticks += 1
                batch = min(SNAPSHOT_ROWS_PER_SECOND, source.count - copied)
                # Rows are made only when a stage tests them or a keyed table counts their keys.
                seen = list(itertools.islice(rows, batch)) if dataflow.needs_rows(plan, source) else None
                passed, touched = dataflow.copy_rows(plan, source, seen, batch)
                copied += batch
                written += passed
                sample["inputInsertTotal"] += batch
                sample["outputInsertTotal"] += passed
                sample["snapshotInsertRowTotal"] += batch
                sample["currentSnapshotTableInsertRowTotal"] = copied
                self._rates(sample, batch, passed, ticks)
                for target in touched:
                    dataflow.publish(self.store, target)
                if ticks == 1:
                    self.log(task, "WARN", "[Auto Retry] write batch to target failed: connection reset "
                                           "by peer, retrying (1/3)")
            sample["snapshotTableTotal"] += 1
            self.log(task, "INFO", f"Table {source.name} initial sync finished, {source.count} rows read, "
                                   f"{written} rows written")
        for target in plan.targets:
            dataflow.publish(self.store, target)
        done = now_ms()
        sample.update({"snapshotDoneAt": done, "initialCompleteTime": done, "snapshotDoneCost": done - started})
        self.set_milestone(task, "SNAPSHOT", "FINISH")
        self.log(task, "INFO", "Initial sync completed")

    async def _follow_changes(self, task: dict, sample: dict, sources: list[dict], plan: dataflow.Plan) -> None:
        self.set_milestone(task, "CDC", "RUNNING")
        if any(c.get("database_type", "").lower() == "oracle" for c in sources):
            self.log(task, "INFO", "add log miner sql: BEGIN DBMS_LOGMNR.START_LOGMNR(OPTIONS => "
                                   "DBMS_LOGMNR.DICT_FROM_ONLINE_CATALOG); END;")
        self.log(task, "INFO", f"incremental start succeed, source: {sample['sourceConnection']}")
        self.set_milestone(task, "CDC", "FINISH")
        self._ensure_heartbeats(task, sources)
        chance = random.Random(task["id"])
        readable = [source for source in plan.sources if source.data is not None]
        ticks = 0
        while True:
            await self.sleep(1)
            ticks += 1
            inserts, updates, deletes = chance.randint(0, 20), chance.randint(0, 10), chance.randint(0, 3)
            read_events = written_events = 0
            touched = {}
            for kind, count in (("Insert", inserts), ("Update", updates), ("Delete", deletes)):
                for _ in range(count if readable else 0):
                    source = readable[chance.randrange(len(readable))]
                    read, written, targets = dataflow.change(plan, source, kind, chance.randint)
                    sample[f"input{kind}Total"] += read
                    read_events += read
                    for written_kind, number in written.items():
                        sample[f"output{written_kind}Total"] += number
                        written_events += number
                    touched.update((id(target), target) for target in targets)
            for target in touched.values():
                dataflow.publish(self.store, target)
            self._rates(sample, read_events, written_events, ticks)
            lag = chance.randint(200, 1500)
            sample.update({"replicateLag": lag, "currentEventTimestamp": now_ms() - lag})
            if ticks % 10 == 0:
                self.log(task, "INFO", f"Incremental sync: {sample['outputInsertTotal']} inserts written")

    @staticmethod
    def _rates(sample: dict, read: int, written: int, ticks: int) -> None:
        sample["inputQps"], sample["outputQps"] = read, written
        sample["outputQpsMax"] = max(sample["outputQpsMax"], written)
        total = sample["outputInsertTotal"] + sample["outputUpdateTotal"] + sample["outputDeleteTotal"]
        sample["outputQpsAvg"] = round(total / max(ticks, 1), 2)
        sample["lastFiveMinutesQps"] = sample["outputQpsAvg"]

    def _ensure_heartbeats(self, task: dict, sources: list[dict]) -> None:
        for connection in sources:
            name = f"Heartbeat-{connection['name']}"
            if self.store.find("tasks", name=name) is None:
                heartbeat = {"name": name, "syncType": "connHeartbeat", "type": "cdc", "status": "running",
                             "createTime": iso_time(), "last_updated": iso_time(), "dag": {"nodes": [], "edges": []},
                             "attrs": {}, "heartbeatOf": connection["id"]}
                self.store.add("tasks", heartbeat)
