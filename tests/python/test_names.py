"""Extended element names and the names check through convert()."""

import pytest

import meshconv


def _element_lines(numbers):
    return "".join(f"{n} 1 1.0 2.0 0.0 3.0 4.0\n" for n in numbers)


def _mesh_export(elements, connections=()):
    lines = "".join(f"{a} {b} 1 0.5 0.5 1.0 -1.0\n" for a, b in connections)
    return (f"{len(elements)} {len(connections)}\nelements\n" + _element_lines(elements)
            + "connections\n" + lines)


def test_extended_names_name_numbers_past_359999(export):
    folder = export(_mesh_export([1, 360000, 360100, 4665599]))
    with pytest.raises(meshconv.TooManyElements) as stop:
        meshconv.convert(folder)
    assert (stop.value.element, stop.value.maximum) == (360000, 359999)
    result = meshconv.convert(folder, extended_names=True)
    records = result.mesh.read_bytes().split(b"\r\n")
    assert [record[:5] for record in records[1:5]] == [b"    1", b"  J 0", b"  K 0", b"99999"]
    assert (result.status, result.stderr) == (0, "")


def test_past_the_extended_names_too_many_elements_shows_seven_columns(export):
    folder = export(_mesh_export([1, 4665600]))
    with pytest.raises(meshconv.TooManyElements) as stop:
        meshconv.convert(folder, extended_names=True)
    error = stop.value
    assert (error.element, error.maximum, error.status) == (4665600, 4665599, 90)
    assert error.lines == (
        "NUMBER OF ELEMENTS READ SO FAR, 4665600, EXCEEDS ALLOWABLE MAXIMUM OF 4665599 ELEMENTS.",
        "MODIFICATION OF THIS PROGRAM IS NECESSARY TO CONTINUE.")


def test_the_check_returns_its_findings_with_a_complete_mesh(export):
    # Export lines: 3-5 elements, 7-9 connections.
    text = _mesh_export([1, -5, -105], [(1, -5), (1, 7), (1, 1)])
    plain = meshconv.convert(export(text)).mesh.read_bytes()
    result = meshconv.convert(export(text), check=True)
    assert result.mesh.read_bytes() == plain
    assert result.status == 91
    assert result.findings == [
        (91, 'duplicate element name "   -5", element -105, export line 5'),
        (92, 'connection names an element not in ELEME, name "    7", element 7, export line 8'),
        (93, 'connection joins an element to itself, name "    1", elements 1 and 1, export line 9'),
    ]
    assert result.totals == {91: 1, 92: 1, 93: 1}
    assert result.warnings == []


def test_the_checks_status_is_the_first_kind_found(export):
    result = meshconv.convert(export(_mesh_export([1, 2], [(1, 2), (2, 3)])), check=True)
    assert result.status == 92
    assert result.findings == [
        (92, 'connection names an element not in ELEME, name "    3", element 3, export line 7')]


def test_the_check_lists_twenty_of_a_kind_and_counts_them_all(export):
    result = meshconv.convert(export(_mesh_export([7] * 26)), check=True)
    assert result.status == 91
    assert len(result.findings) == 20
    assert result.findings[0] == (91, 'duplicate element name "    7", element 7, export line 4')
    assert result.totals == {91: 25}


def test_the_check_covers_extended_names(export):
    result = meshconv.convert(export(_mesh_export([360000, 360000], [(360000, 470000)])),
                              check=True, extended_names=True)
    assert [number for number, _ in result.findings] == [91, 92]
    assert result.findings[0] == (91, 'duplicate element name "  J 0", element 360000, export line 4')


def test_a_clean_mesh_passes_the_check_silently(sample_folder, expected_mesh):
    result = meshconv.convert(sample_folder, check=True)
    assert (result.status, result.findings, result.totals, result.stderr) == (0, [], {}, "")
    assert result.mesh.read_bytes() == expected_mesh


def test_a_failing_conversion_under_the_check_raises_its_failure(export):
    with pytest.raises(meshconv.ConversionError) as failure:
        meshconv.convert(export("2 0\nelements\n7 1 1 1 1 1 1\n7 1 x\n"), check=True)
    assert (failure.value.number, failure.value.status) == (59, 59)
