"""Connector types with the form schemas that describe their settings."""
from __future__ import annotations

import hashlib

TIMEZONES = [""] + [f"{sign}{hour:02d}:00" for sign, hour in
                    [("-", h) for h in range(11, 0, -1)] + [("+", h) for h in range(0, 15)]]


def _text(title: str, key: str, required: bool = True, **extra) -> dict:
    field = {"type": "string", "title": title, "required": required, "apiServerKey": key,
             "x-decorator": "FormItem", "x-component": "Input"}
    field.update(extra)
    return field


def _number(title: str, key: str, default: int | None = None, required: bool = True) -> dict:
    field = {"type": "string", "title": title, "required": required, "apiServerKey": key,
             "x-decorator": "FormItem", "x-component": "InputNumber"}
    if default is not None:
        field["default"] = default
    return field


def _choice(title: str, key: str, values: list[str], default: str, required: bool = True) -> dict:
    return {"type": "string", "title": title, "required": required, "apiServerKey": key,
            "default": default, "x-decorator": "FormItem", "x-component": "Select",
            "enum": [{"label": value or "Database Timezone", "value": value} for value in values]}


def _flag(title: str, key: str, default: bool = False) -> dict:
    return {"type": "boolean", "title": title, "apiServerKey": key, "default": default,
            "x-decorator": "FormItem", "x-component": "Switch"}


def _optional(fields: dict) -> dict:
    return {"type": "void", "properties": fields}


def _visible_when(dependency: str, value: str) -> dict:
    """The map form of a reaction: shown when another setting has a value."""
    return {"dependencies": [dependency],
            "fulfill": {"state": {"visible": f"{{{{$deps[0] === '{value}'}}}}"}}}


def _host_list() -> dict:
    return {"type": "array", "title": "Addresses", "apiServerKey": "hosts",
            "x-component": "ArrayItems",
            "items": {"type": "object", "properties": {
                "space": {"type": "void", "x-component": "Space", "properties": {
                    "host": {"type": "string", "x-component": "Input"},
                    "port": {"type": "number", "x-component": "InputNumber"}}}}}}


def _relational(port: int, extra: dict) -> dict:
    fields = {
        "host": _text("DB Address", "database_host"),
        "port": _number("Port", "database_port", port),
        "database": _text("DB Name", "database_name"),
        "user": _text("User", "database_username"),
        "password": _text("Password", "database_password", **{"x-component": "Password"}),
    }
    fields.update(extra)
    return fields


MYSQL = _relational(3306, {
    "timezone": _choice("Timezone", "database_timezone", TIMEZONES, ""),
    "OPTIONAL_FIELDS": _optional({
        "addtionalString": _text("Connection Parameter String", "additionalString", False),
        "deploymentMode": {
            "type": "string", "title": "Deployment mode", "default": "standalone",
            "apiServerKey": "deploymentMode", "x-component": "Radio",
            "enum": [{"label": "Standalone", "value": "standalone"},
                     {"label": "Primary-secondary", "value": "master-slave"}],
            "x-reactions": [
                {"target": "*(masterSlaveAddress)",
                 "fulfill": {"state": {"visible": "{{$self.value === 'master-slave'}}"}}},
                {"target": "*(host,port)",
                 "fulfill": {"state": {"visible": "{{$self.value !== 'master-slave'}}"}}},
            ]},
        "masterSlaveAddress": _host_list(),
    }),
})

POSTGRESQL = _relational(5432, {
    "schema": _text("Schema", "database_owner"),
    "logPluginName": _choice("Log plugin", "logPluginName",
                             ["pgoutput", "wal2json", "wal2json_rds", "wal2json_streaming",
                              "wal2json_rds_streaming", "decoderbufs"], "pgoutput"),
    "OPTIONAL_FIELDS": _optional({
        "extParams": _text("Connection Parameter String", "additionalString", False),
        "timezone": _choice("Timezone", "database_timezone", TIMEZONES, "", False),
    }),
})

ORACLE = {
    "host": _text("DB Address", "database_host"),
    "port": _number("Port", "database_port", 1521),
    "thinType": {
        "type": "string", "title": "Connection type", "default": "SID", "required": True,
        "apiServerKey": "thinType", "x-component": "Radio",
        "enum": [{"label": "SID", "value": "SID"}, {"label": "Service name", "value": "SERVICE_NAME"}],
        "x-reactions": [
            {"target": "*(sid)", "fulfill": {"state": {"visible": "{{$self.value === 'SID'}}"}}},
            {"target": "*(SERVICE_NAME)",
             "fulfill": {"state": {"visible": "{{$self.value === 'SERVICE_NAME'}}"}}},
        ]},
    "sid": dict(_text("SID", "database_name", False), **{"x-reactions": _visible_when("thinType", "SID")}),
    "SERVICE_NAME": dict(_text("Service name", "database_name", False),
                         **{"x-reactions": _visible_when("thinType", "SERVICE_NAME")}),
    "schema": _text("Schema", "database_owner"),
    "user": _text("User", "database_username"),
    "password": _text("Password", "database_password", **{"x-component": "Password"}),
    "logPluginName": _choice("Log plugin", "logPluginName", ["logMiner", "grpc", "bridge"], "logMiner"),
    "timezone": _choice("Timezone", "database_timezone", TIMEZONES, ""),
    "OPTIONAL_FIELDS": _optional({
        "extParams": _text("Connection String Params", "additionalString", False),
        "multiTenant": dict(_flag("Multi-tenant", "multiTenant"), **{"x-reactions": [
            {"target": "pdb", "fulfill": {"state": {"visible": "{{$self.value === true}}"}}}]}),
        "pdb": _text("PDB", "pdb", False),
        "standBy": _flag("Standby", "standBy"),
    }),
}

MONGODB = {
    "isUri": dict(_flag("Connection mode", "isUri", True), **{
        "x-component": "Radio",
        "enum": [{"label": "URI", "value": True}, {"label": "Standard", "value": False}],
        "x-reactions": [
            {"target": "uri", "fulfill": {"state": {"visible": "{{$self.value === true}}"}}},
            {"target": "*(host,database,user,password)",
             "fulfill": {"state": {"visible": "{{$self.value === false}}"}}},
        ]}),
    "uri": _text("Database URI", "database_uri"),
    "host": _text("DB Address", "database_host", False),
    "database": _text("DB Name", "database_name", False),
    "user": _text("User", "database_username", False),
    "password": _text("Password", "database_password", False, **{"x-component": "Password"}),
    "ssl": _flag("TLS/SSL", "ssl"),
    "OPTIONAL_FIELDS": _optional({
        "addtionalString": _text("Connection Parameter String", "additionalString", False),
        "masterSlaveAddress": _host_list(),
    }),
}

KAFKA = {
    "nameSrvAddr": _text("Broker addresses", "nameSrvAddr"),
    "mqTopicString": _text("Topics", "mqTopicString", False),
    "kafkaAcks": _choice("ACK", "kafkaAcks", ["-1", "0", "1"], "-1"),
    "kafkaCompressionType": _choice("Compression", "kafkaCompressionType",
                                    ["gzip", "zstd", "lz4", "snappy"], "gzip"),
    "krb5": dict(_flag("Kerberos", "krb5"), **{"x-reactions": [
        {"target": "*(krb5Keytab,krb5Conf)", "fulfill": {"state": {"visible": "{{$self.value===true}}"}}}]}),
    "krb5Keytab": _text("Keytab", "krb5Keytab", False),
    "krb5Conf": _text("krb5.conf", "krb5Conf", False),
    "kafkaSaslMechanism": _choice("SASL mechanism", "kafkaSaslMechanism",
                                  ["PLAIN", "SHA256", "SHA512"], "PLAIN"),
    "OPTIONAL_FIELDS": _optional({
        "kafkaIgnoreInvalidRecord": _flag("Ignore invalid records", "kafkaIgnoreInvalidRecord"),
        "kafkaIgnorePushError": _flag("Ignore push errors", "kafkaIgnorePushError"),
    }),
}

CSV = {
    "protocol": _choice("File protocol", "protocol", ["local", "ftp", "sftp", "smb", "s3fs", "oss"], "local"),
    "filePathString": _text("File path", "filePathString"),
    "fileEncoding": _choice("Encoding", "fileEncoding", ["UTF-8", "GBK", "ASCII", "UTF-16"], "UTF-8"),
    "ftpHost": dict(_text("FTP host", "ftpHost", False), **{"x-reactions": _visible_when("protocol", "ftp")}),
    "OPTIONAL_FIELDS": _optional({
        "includeRegString": _text("Include files", "includeRegString", False, default="*.csv"),
        "excludeRegString": _text("Exclude files", "excludeRegString", False),
        "recursive": _flag("Recursive", "recursive", True),
    }),
}

# name, form, maturity label, capability ids.
_QUERY = "query_by_advance_filter_function"
_RELATIONAL_CAPS = [_QUERY, "batch_read_function", "stream_read_function", "write_record_function",
                    "create_table_v2_function", "drop_table_function", "clear_table_function",
                    "get_table_names_function", "batch_count_function", "timestamp_to_stream_offset_function"]
CONNECTOR_SPECS = [
    ("MySQL", MYSQL, {"Authentication": "GA"}, _RELATIONAL_CAPS),
    ("PostgreSQL", POSTGRESQL, {"Authentication": "GA"}, _RELATIONAL_CAPS),
    ("MongoDB", MONGODB, {"Authentication": "GA"}, _RELATIONAL_CAPS),
    ("Oracle", ORACLE, {"qcType": "Beta"}, _RELATIONAL_CAPS),
    ("Kafka", KAFKA, {"qcType": "Beta"}, ["stream_read_function", "write_record_function",
                                           "get_table_names_function"]),
    ("CSV", CSV, {}, ["batch_read_function", "write_record_function", "get_table_names_function"]),
]


def pdk_hash(name: str) -> str:
    return hashlib.sha256(("connector:" + name).encode()).hexdigest()


def connector_record(name: str, form: dict, label: dict, capabilities: list[str]) -> dict:
    record = {
        "name": name, "type": name, "pdkId": name.lower(), "pdkHash": pdk_hash(name),
        "pdkType": "pdk", "version": "1.0-SNAPSHOT", "connectionType": "source_and_target",
        "tags": ["Database"] if name not in ("Kafka", "CSV") else ["MQ" if name == "Kafka" else "File"],
        "properties": {"connection": {"type": "object", "properties": form},
                       "node": {"type": "object", "properties": {}}},
        "capabilities": [{"id": cap, "type": 11} for cap in capabilities],
    }
    record.update(label)
    return record


def all_connectors() -> list[dict]:
    return [connector_record(*details) for details in CONNECTOR_SPECS]


def capabilities_of(database_type: str) -> list[dict]:
    for name, _form, _label, caps in CONNECTOR_SPECS:
        if name.lower() == str(database_type).lower():
            return [{"id": cap, "type": 11} for cap in caps]
    return [{"id": cap, "type": 11} for cap in _RELATIONAL_CAPS]


def canonical_type(database_type: str) -> str:
    """The connector's own spelling of a type name given in any case."""
    for name, *_ in CONNECTOR_SPECS:
        if name.lower() == str(database_type).lower():
            return name
    return str(database_type)
