"""The type stubs say what the package has: every public name, with the same parameters and
defaults, and every attribute of GroupType; every name has a docstring; the version is the
project's."""

import ast
import inspect
import pathlib
import subprocess

import pytest

import abelian

STUB = pathlib.Path(abelian.__file__).with_name("__init__.pyi")


def stub_tree():
    return ast.parse(STUB.read_text())


def stub_functions():
    return {node.name: node for node in stub_tree().body if isinstance(node, ast.FunctionDef)}


def parameters(node):
    """(name, kind, default) of each parameter of a stub's function, in Python's own words."""
    arguments = node.args
    positional = arguments.args
    defaults = [None] * (len(positional) - len(arguments.defaults)) + list(arguments.defaults)
    found = [(a.arg, "POSITIONAL_OR_KEYWORD", None if d is None else ast.literal_eval(d))
             for a, d in zip(positional, defaults)]
    found += [(a.arg, "KEYWORD_ONLY", None if d is None else ast.literal_eval(d))
              for a, d in zip(arguments.kwonlyargs, arguments.kw_defaults)]
    return found


def test_the_stub_names_every_public_name():
    named = {node.name for node in stub_tree().body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    named |= {node.target.id for node in stub_tree().body if isinstance(node, ast.AnnAssign)}
    assert named == set(abelian.__all__)


@pytest.mark.parametrize("name", sorted(set(abelian.__all__) - {"GroupType", "__version__"}))
def test_a_function_has_the_stubs_parameters_and_a_docstring(name):
    function = getattr(abelian, name)
    signature = inspect.signature(function)
    runtime = [(p.name, p.kind.name, None if p.default is inspect.Parameter.empty else p.default)
               for p in signature.parameters.values()]
    assert runtime == parameters(stub_functions()[name])
    assert function.__doc__ and ast.get_docstring(stub_functions()[name])


def test_group_type_has_the_stubs_attributes_with_docstrings():
    (group_type,) = [node for node in stub_tree().body if isinstance(node, ast.ClassDef)]
    properties = {node.name for node in group_type.body if isinstance(node, ast.FunctionDef)} - {"__repr__"}
    assert properties == {"order", "primes", "partitions", "cyclic_orders", "selectors", "reported", "set_sizes", "sets"}
    for name in properties:
        assert getattr(abelian.GroupType, name).__doc__, name
    assert abelian.GroupType.__doc__
    assert abelian.__doc__ and abelian.__version__.count(".") == 2


def test_the_version_is_the_programs(program):
    # The program's first line names its version; the next, its kernels.
    printed = subprocess.run([program, "--version"], capture_output=True, text=True, check=True).stdout
    assert printed.splitlines()[0] == f"abelian-sets {abelian.__version__}"
