"""abelian.report() writes the program's bytes: every format and option, to a path or a binary
file object, for any number of threads; and refuses what the program refuses."""

import io
import subprocess

import pytest

import abelian

pytestmark = pytest.mark.skip(
    reason="abelian.report() waits for the program's report pipeline to move into the library"
)


def program_bytes(program, args):
    return subprocess.run([program, *args], capture_output=True, check=True).stdout


OPTIONS = [
    ({}, []),
    ({"format": "json"}, ["-f", "json"]),
    ({"all_types": True}, ["-a"]),
    ({"count": True}, ["-c"]),
    ({"format": "json", "all_types": True, "count": True}, ["-f", "json", "-a", "-c"]),
]


@pytest.mark.parametrize("threads", [1, 3, None])
@pytest.mark.parametrize("options, flags", OPTIONS, ids=["text", "json", "all", "count", "json all count"])
@pytest.mark.parametrize("first, last", [(2, 3000), (1000000, 1000000), (65536, 65600), (10, 9)])
def test_report_writes_the_programs_bytes(program, tmp_path, first, last, options, flags, threads):
    thread_flags = [] if threads is None else ["-j", str(threads)]
    expected = program_bytes(program, [*flags, *thread_flags, str(first), str(last)])
    path = tmp_path / "report"
    abelian.report(first, last, path, threads=threads, **options)
    assert path.read_bytes() == expected
    buffer = io.BytesIO()
    abelian.report(first, last, buffer, threads=threads, **options)
    assert buffer.getvalue() == expected
    abelian.report(first, last, str(path), threads=threads, **options)
    assert path.read_bytes() == expected


@pytest.mark.parametrize(
    "arguments, exception, message",
    [
        ((0, 10), ValueError, "first must be from 1 to 2147483647, not 0"),
        ((1, 2**31), ValueError, "last must be from 1 to 2147483647"),
        ((1.0, 10), TypeError, "first must be an integer, not float"),
        ((2, 10, io.BytesIO(), "xml"), ValueError, "format must be 'text' or 'json', not 'xml'"),
        ((2, 10, io.StringIO()), TypeError, "binary"),
        ((2, 10, 42), TypeError, "file"),
    ],
)
def test_report_refuses_bad_arguments(arguments, exception, message):
    with pytest.raises(exception, match=message):
        abelian.report(*arguments)


def test_report_into_a_file_that_cannot_be_written_raises_oserror(tmp_path):
    with pytest.raises(OSError):
        abelian.report(2, 100, tmp_path / "missing" / "report")
    with pytest.raises(OSError), open("/dev/full", "wb") as full:
        abelian.report(2, 100000, full)
