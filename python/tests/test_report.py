"""abelian.report() writes the program's bytes: every format and option, to a path or a binary
file object, for any number of threads; and refuses what the program refuses."""

import io
import subprocess

import pytest

import abelian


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
@pytest.mark.parametrize("first, last", [(2, 3000), (1000000, 1000000), (65536, 65600), (1, 1)])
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


def test_a_large_order_cut_among_the_threads_is_written_whole(program, tmp_path):
    # 2^20 has 627 types whose sets run to megabytes: jobs of some of its
    # types, written in order, in writes of many blocks.
    expected = program_bytes(program, ["-a", str(2**20), str(2**20)])
    path = tmp_path / "report"
    abelian.report(2**20, 2**20, path, all_types=True, threads=4)
    assert path.read_bytes() == expected
    buffer = io.BytesIO()
    abelian.report(2**20, 2**20, buffer, all_types=True, threads=4)
    assert buffer.getvalue() == expected


class Trickle:
    """A raw file's write(): takes at most 1000 bytes a call and says how many, keeping a copy of
    what it was handed, as a caller may."""

    def __init__(self):
        self.kept = []
        self.data = bytearray()

    def write(self, data):
        self.kept.append(data)
        taken = bytes(data[:1000])
        self.data += taken
        return len(taken)


def test_a_write_that_takes_part_is_called_again_for_the_rest(program):
    expected = program_bytes(program, ["2", "3000"])
    trickle = Trickle()
    abelian.report(2, 3000, trickle, threads=2)
    assert bytes(trickle.data) == expected
    # What it kept is still the text it was handed, not a buffer used again.
    assert b"".join(bytes(view[:1000]) for view in trickle.kept) == expected


@pytest.mark.parametrize(
    "arguments, options, exception, message",
    [
        ((0, 10), {}, ValueError, "first must be from 1 to 2147483647, not 0"),
        ((1, 2**31), {}, ValueError, "last must be from 1 to 2147483647, not 2147483648"),
        ((1.0, 10), {}, TypeError, "first must be an integer, not float"),
        ((10, 9), {}, ValueError, "first must be at most last, not 10 > 9"),
        ((2, 10, io.BytesIO(), "xml"), {}, ValueError, "format must be 'text' or 'json', not 'xml'"),
        ((2, 10, io.BytesIO(), b"json"), {}, TypeError, "format must be a str, not bytes"),
        ((2, 10, io.BytesIO()), {"threads": 0}, ValueError, "threads must be from 1 to 1024, not 0"),
        ((2, 10, io.BytesIO()), {"threads": 2.0}, TypeError, "threads must be an integer, not float"),
        ((2, 10, io.StringIO()), {}, TypeError, "not a text file (_io.StringIO); open it with 'wb'"),
        ((2, 10, 42), {}, TypeError, "file must be a path or a binary file object with write(), not int"),
    ],
)
def test_report_refuses_bad_arguments(tmp_path, arguments, options, exception, message):
    if len(arguments) == 2:
        arguments = (*arguments, tmp_path / "report")
    with pytest.raises(exception) as raised:
        abelian.report(*arguments, **options)
    assert message in str(raised.value)
    assert "\n" not in str(raised.value)
    # Nothing is created before the arguments are checked.
    assert not (tmp_path / "report").exists()


def test_report_into_a_file_that_cannot_be_written_raises_oserror(tmp_path):
    missing = tmp_path / "missing" / "report"
    with pytest.raises(FileNotFoundError) as raised:
        abelian.report(2, 100, missing)
    assert raised.value.filename == missing
    with pytest.raises(OSError) as raised:
        abelian.report(2, 100000, "/dev/full")
    assert raised.value.filename == "/dev/full"
    with pytest.raises(OSError), open("/dev/full", "wb") as full:
        abelian.report(2, 100000, full)


def test_what_write_raises_ends_the_report_and_is_raised_as_it_was():
    class Refusing:
        calls = 0

        def write(self, data):
            self.calls += 1
            raise UnicodeError("refused")

    refusing = Refusing()
    with pytest.raises(UnicodeError, match="refused"):
        abelian.report(2, 100000, refusing, threads=4)
    assert refusing.calls == 1
