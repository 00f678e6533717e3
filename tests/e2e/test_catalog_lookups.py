"""Lookups, connection variables and table attributes, seen from `zib -f` scripts."""
from catalog_fixtures import (MYSQL1, PG1, catalog_platform, demo_parts, run_catalog_script,  # noqa: F401
                              sandbox_config)


def test_signatures_resolve_to_records_and_objects(catalog_platform, run_catalog_script):
    script = """from brontel.lib import *
def name(record):
    if isinstance(record, dict):
        return record.get('name', record.get('original_name'))
    return None if record is None else type(record).__name__ + ' ' + record.name
for signature in ['1', '0', 'pg1', '00a003', 'c0000000000000000000a003', 'my-db', 'cafe01', '2024']:
    print(signature, name(get_signature_v('datasource', signature)))
print(name(get_obj('job', 'orders_copy')), name(get_obj('pipeline', '2')), get_obj('table', 'users'))
print(name(get_obj('api', 'users_api')), get_obj('api', '1'), get_connection('mysql1').setting['name'])
print(get_index_type('cafe01'), get_index_type('Cafe01'), get_index_type(' 12 '), get_index_type('a' * 24))
print(match_line({'x1cafe01': 1, 'x2cafe01': 2}, 'cafe01'), match_line({'a': 1}, 'zz'))
print(name(get_table('%s', '000002')), get_table('%s', 'nosuch'))
""" % (MYSQL1, MYSQL1)
    result = run_catalog_script(script)
    assert result.status == 0, result.stderr
    assert result.lines == [
        "1 mysql1", "0 None", "pg1 pg1", "00a003 pg1", "c0000000000000000000a003 pg1", "my-db my-db",
        "cafe01 None", "2024 None",
        "Job orders_copy Job broken None",
        "Api users_api None mysql1",
        "short_id_index name_index number_index id_index",
        "x1cafe01 zz",
        "table nosuch not find in system",
        "orders None",
    ]


def test_connection_variables_and_table_attributes(catalog_platform, run_catalog_script):
    script = """from brontel.lib import *
import brontel.lib as lib
print(type(mysql1).__name__, mysql1.users, mysql1.anything, pg1.accounts, 库存.t)
print([name in vars(lib) for name in ['mysql1', 'pg1', 'my-db', 'class']])
print(callable(show_tables), type(lib.show_tables).__name__)
print('orders' in dir(mysql1))
show_tables('CONNECTION', quiet=True)
print('orders' in dir(mysql1), 'order_items' in dir(mysql1), 'customer-notes' in dir(mysql1))
print(hasattr(mysql1, '__len__'), mysql1._connection_name)
before = mysql1
import time
time.sleep(1.02 - time.time() % 1)
show_dbs()
first = lib.mysql1
show_dbs()
print(first is not before, first is lib.mysql1)
""".replace("CONNECTION", MYSQL1)
    result = run_catalog_script(script)
    assert result.status == 0, result.stderr
    assert result.lines == [
        "QuickDataSourceMigrateJob mysql1.users mysql1.anything pg1.accounts 库存.t",
        "[True, True, False, False]",          # my-db is no identifier, class is a keyword
        "True builtin_function_or_method",     # a connection named show_tables replaces nothing
        "True",                                # dir() lists the tables once when none were listed
        "True True False",
        "False mysql1",
        "True True",   # a new listing binds fresh objects; one within the same second changes nothing
    ]


def test_connection_variables_are_made_when_first_used(catalog_platform, run_catalog_script):
    script = """import brontel.lib as lib
from brontel.lib import op_object
print('mysql1' in vars(lib), 'mysql1' in dir(lib), 'mysql1' in lib.__all__)
print(lib.mysql1 is op_object.mysql1, 'mysql1' in vars(lib), type(lib.pg1).__name__)
for name in ['nosuch', 'class', '_op_object']:
    try:
        getattr(lib, name)
        print(name, 'found')
    except AttributeError as error:
        print(error)
"""
    result = run_catalog_script(script)
    assert result.status == 0, result.stderr
    assert result.lines == [
        "False True True",
        "True True QuickDataSourceMigrateJob",
        "module 'brontel.lib' has no attribute 'nosuch'",
        "module 'brontel.lib' has no attribute 'class'",
        "_op_object found",   # the package's own name, never a connection's
    ]
