#!/usr/bin/perl
# ar_modes.pl FILE: gives every member of the ar archive FILE (a Debian package) the mode 0644
# and owner and group 0 in place, whatever umask and user made it; names, times and contents
# stay as they are.
use strict;
use warnings;

my $file = shift or die "usage: ar_modes.pl FILE\n";
open(my $fh, '+<:raw', $file) or die "$file: $!\n";
my $magic;
read($fh, $magic, 8) == 8 && $magic eq "!<arch>\n" or die "$file: not an ar archive\n";
my $at = 8;
my $end = -s $fh;
while ($at < $end) {
    seek($fh, $at, 0) or die "$file: $!\n";
    my $header;
    read($fh, $header, 60) == 60 or die "$file: a member header is cut short at $at\n";
    substr($header, 58, 2) eq "`\n" or die "$file: no member header at $at\n";
    my $size = substr($header, 48, 10);
    $size =~ /^\s*(\d+)\s*$/ or die "$file: the member at $at has no size\n";
    $size = $1;
    # Owner (6 bytes at 28), group (6 at 34), mode in octal (8 at 40).
    substr($header, 28, 20) = sprintf('%-6s%-6s%-8s', '0', '0', '100644');
    seek($fh, $at, 0) or die "$file: $!\n";
    print $fh $header or die "$file: $!\n";
    $at += 60 + $size + ($size % 2);
}
close($fh) or die "$file: $!\n";
