"""Conversions through the installed package and its console command."""

import os
import shutil
import subprocess
import sysconfig
from pathlib import Path

import pytest

import meshconv


@pytest.mark.parametrize("options", [{}, {"buffered": True}], ids=["default", "buffered"])
def test_the_sample_converts_to_the_expected_mesh(sample_folder, expected_mesh, options):
    result = meshconv.convert(sample_folder, **options)
    assert result.mesh == sample_folder / "MESH"
    assert result.mesh.read_bytes() == expected_mesh
    assert (result.status, result.findings, result.warnings, result.stderr) == (0, [], [], "")


def test_a_folder_named_with_spaces_and_non_ascii_characters(tmp_path, expected_mesh):
    folder = tmp_path / "Maillage été 2026" / "Gitter Ölfeld 北"
    folder.mkdir(parents=True)
    shutil.copy(Path(__file__).resolve().parents[2] / "samples/worked-example/mesh_export.txt",
                folder)
    assert meshconv.convert(str(folder)).mesh.read_bytes() == expected_mesh

    # A failure there names the folder as it is, decoded from the report.
    (folder / "mesh_export.txt").unlink()
    with pytest.raises(meshconv.ConversionError) as failure:
        meshconv.convert(folder)
    assert failure.value.message == (
        f"forrtl: severe (29): file not found, unit 1, file {folder.resolve()}/mesh_export.txt")


def test_terminator_lf_ends_every_record_with_lf(sample_folder, expected_mesh):
    result = meshconv.convert(sample_folder, terminator="LF")
    assert result.mesh.read_bytes() == expected_mesh.replace(b"\r\n", b"\n")


def test_a_terminator_the_program_cannot_read_raises_its_warning(sample_folder, expected_mesh):
    with pytest.raises(meshconv.ConversionError) as failure:
        meshconv.convert(sample_folder, terminator="LF:x")
    error = failure.value
    assert (error.number, error.severity, error.status, error.listing) == (96, "warning", 0, ())
    assert error.message == (
        "forrtl: warning (96): FOR_FMT_TERMINATOR environment variable was ignored:erroneous syntax")
    # The program went on with CR LF.
    assert (sample_folder / "MESH").read_bytes() == expected_mesh


def test_the_callers_program_settings_do_not_reach_the_program(sample_folder, expected_mesh,
                                                                monkeypatch):
    # Passed on, the first would change MESH's line ends, the second end the run with failure 99.
    monkeypatch.setenv("FOR_FMT_TERMINATOR", "LF")
    monkeypatch.setenv("FORT_FMT_RECL", "not a number")
    assert meshconv.convert(sample_folder).mesh.read_bytes() == expected_mesh

    # Passed on, these would take the report away from convert or end the run by an abort.
    monkeypatch.setenv("FOR_DISABLE_STACK_TRACE", "yes")
    monkeypatch.setenv("FOR_DISABLE_DIAGNOSTIC_DISPLAY", "yes")
    monkeypatch.setenv("FORT0", str(sample_folder / "redirected"))
    monkeypatch.setenv("quon_dump_flag", "y")
    (sample_folder / "mesh_export.txt").unlink()
    with pytest.raises(meshconv.ConversionError) as failure:
        meshconv.convert(sample_folder)
    assert (failure.value.status, failure.value.number) == (29, 29)
    assert failure.value.listing[0].startswith("Image ")
    assert not (sample_folder / "redirected").exists()


def test_env_passes_further_variables(sample_folder):
    (sample_folder / "mesh_export.txt").unlink()
    log = sample_folder / "reports.log"
    with pytest.raises(meshconv.ConversionError) as failure:
        meshconv.convert(sample_folder, env={"FOR_DISABLE_STACK_TRACE": "yes",
                                             "FOR_DIAGNOSTIC_LOG_FILE": str(log)})
    assert failure.value.number == 29 and failure.value.listing == ()
    assert log.read_text().startswith("forrtl: severe (29): file not found, unit 1")


@pytest.mark.parametrize("spelling", [str, os.fsencode], ids=["str", "bytes"])
@pytest.mark.parametrize("variable,keyword", [("FORT_BUFFERED", "buffered"),
                                              ("MESHCONV_CHECK", "check"),
                                              ("MESHCONV_EXTENDED_NAMES", "extended_names"),
                                              ("FOR_FMT_TERMINATOR", "terminator")])
def test_env_cannot_set_what_a_keyword_owns(sample_folder, variable, keyword, spelling):
    if spelling is os.fsencode and os.name == "nt":
        pytest.skip("Windows takes the names of the environment as str only")
    with pytest.raises(ValueError, match=keyword):
        meshconv.convert(sample_folder, env={spelling(variable): "no"}, **{keyword: True})
    assert not (sample_folder / "MESH").exists()


@pytest.mark.skipif(os.name == "nt", reason="Windows' variable names ignore case")
def test_env_names_in_another_case_are_other_variables(export):
    # Neither is the keyword's variable: the check stays off and the run ends clean.
    folder = export("2 0\nelements\n7 1 1 1 1 1 1\n7 1 1 1 1 1 1\nconnections\n")
    result = meshconv.convert(folder, env={"meshconv_check": "yes", "fort_buffered": "yes"})
    assert (result.status, result.findings, result.stderr) == (0, [], "")


@pytest.mark.parametrize("bad,refusal", [
    ({"timeout": 0}, ValueError), ({"timeout": -1.5}, ValueError),
    ({"timeout": float("nan")}, ValueError), ({"timeout": float("-inf")}, ValueError),
    ({"timeout": True}, TypeError), ({"timeout": "5"}, TypeError),
    ({"terminator": ""}, ValueError),
    ({"env": {"FORT_BLOCKSIZE": 512}}, TypeError), ({"env": {7: "x"}}, TypeError)])
def test_invalid_arguments_are_refused_before_the_program_runs(sample_folder, bad, refusal):
    (sample_folder / "MESH").write_bytes(b"an older MESH\r\n")
    with pytest.raises(refusal):
        meshconv.convert(sample_folder, **bad)
    assert (sample_folder / "MESH").read_bytes() == b"an older MESH\r\n"


@pytest.mark.parametrize("timeout", [float("inf"), 1e10, 1e300, 10**400, 30])
def test_a_timeout_too_long_to_pass_waits_as_long_as_it_takes(sample_folder, expected_mesh,
                                                                timeout):
    result = meshconv.convert(sample_folder, timeout=timeout)
    assert (result.status, result.mesh.read_bytes()) == (0, expected_mesh)


@pytest.mark.parametrize("name", ["line\nfeed", "line\nforrtl: severe (1): name"],
                         ids=["line-feed", "line-feed-and-report-prefix"])
def test_a_folder_named_with_a_line_feed_keeps_the_report_whole(tmp_path, name):
    folder = tmp_path / name
    folder.mkdir()
    with pytest.raises(meshconv.ConversionError) as failure:
        meshconv.convert(folder)
    error = failure.value
    assert (error.number, error.status, error.reason) == (29, 29, None)
    assert error.message == (
        f"forrtl: severe (29): file not found, unit 1, file {folder.resolve()}/mesh_export.txt")
    assert error.listing[0].split() == ["Image", "PC", "Routine", "Line", "Source"]


def test_a_folder_that_does_not_exist_raises_file_not_found(tmp_path):
    with pytest.raises(FileNotFoundError):
        meshconv.convert(tmp_path / "nowhere")


def test_version_and_program_path_name_the_bundled_program():
    program = meshconv.program_path()
    assert program.is_file() and os.access(program, os.X_OK)
    # The wheel's one copy of the program: the console command pip installed.
    assert program == Path(shutil.which("meshconv")).resolve()
    assert meshconv.version() == meshconv.__version__
    from importlib.metadata import version
    assert meshconv.version() == version("meshconv")
    assert meshconv.version().count(".") == 2


def test_the_console_command_on_path_is_the_program(sample_folder, expected_mesh):
    command = shutil.which("meshconv")
    assert command is not None, "meshconv is not on the PATH"
    assert Path(command).parent == Path(sysconfig.get_path("scripts"))
    assert Path(command).read_bytes() == meshconv.program_path().read_bytes()
    run = subprocess.run(["meshconv"], cwd=sample_folder, capture_output=True)
    assert (run.returncode, run.stdout, run.stderr) == (0, b"", b"")
    assert (sample_folder / "MESH").read_bytes() == expected_mesh

    (sample_folder / "mesh_export.txt").unlink()
    run = subprocess.run(["meshconv"], cwd=sample_folder, capture_output=True)
    assert run.returncode == 29
    assert run.stderr.startswith(b"forrtl: severe (29): file not found, unit 1, file ")
