"""The check of the values through convert(): the findings come back behind the names'."""

import meshconv


def test_the_check_returns_the_values_findings_with_their_totals(export):
    # Export lines: 3-5 elements, 7-9 connections.
    text = ("3 3\nelements\n"
            "1 1 -2.5 1 0 0 0\n"
            "2 1 1 1 NAN 0 0\n"
            "2 1 1 1 0 0 0\n"
            "connections\n"
            "1 2 1 0 0 1 0\n"
            "1 2 1 1 -0.5 1 1.5\n"
            "1 2 1 1 1 -INF 0\n")
    plain = meshconv.convert(export(text)).mesh.read_bytes()
    result = meshconv.convert(export(text), check=True)
    assert result.mesh.read_bytes() == plain
    assert result.status == 91
    both = 'names "    1" and "    2", elements 1 and 2'
    assert result.findings == [
        (91, 'duplicate element name "    2", element 2, export line 5'),
        (108, 'element with a negative value, name "    1", element 1, volume -2.5, export line 3'),
        (109, 'element with a value that is not finite, name "    2", element 2, x coordinate NaN, '
              'export line 4'),
        (110, f'connection with a negative value, {both}, second distance -0.5, export line 8'),
        (111, f'connection with both distances zero, {both}, export line 7'),
        (112, f'connection with a cosine outside [-1, 1], {both}, cosine 1.5, export line 8'),
        (113, f'connection with a value that is not finite, {both}, interface area -Infinity, '
              'export line 9'),
    ]
    assert result.totals == {91: 1, 108: 1, 109: 1, 110: 1, 111: 1, 112: 1, 113: 1}
    assert result.warnings == []


def test_values_alone_give_the_first_value_kind_and_count_past_twenty(export):
    elements = "".join(f"{n} 1 1 1 0 0 0\n" for n in (1, 2))
    connections = "1 2 1 1 1 1 -3\n" * 23
    result = meshconv.convert(export(f"2 23\nelements\n{elements}connections\n{connections}"), check=True)
    assert result.status == 112
    assert len(result.findings) == 20
    assert result.findings[0] == (
        112, 'connection with a cosine outside [-1, 1], names "    1" and "    2", elements 1 and 2, '
             'cosine -3, export line 6')
    assert result.totals == {112: 23}
