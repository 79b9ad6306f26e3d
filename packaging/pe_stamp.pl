#!/usr/bin/perl
# Gives a Windows program (or its debug file) a fixed time stamp and the header checksum that
# goes with it: binutils write the current time into every image they make, so two builds of
# the same sources would differ there.
#   perl pe_stamp.pl SECONDS FILE...
use strict;
use warnings;

my $stamp = shift @ARGV;
die "usage: pe_stamp.pl SECONDS FILE...\n" unless defined $stamp && $stamp =~ /^\d+$/ && @ARGV;
for my $file (@ARGV) {
    open(my $fh, '+<:raw', $file) or die "$file: $!\n";
    local $/;
    my $image = <$fh>;
    my $pe = unpack('V', substr($image, 0x3c, 4));
    die "$file: not a PE image\n" unless substr($image, $pe, 4) eq "PE\0\0";
    substr($image, $pe + 8, 4) = pack('V', $stamp);
    # The checksum: the image's 16-bit words summed with the carries folded back, its own
    # field counted as zero, plus the image's length.
    my $at = $pe + 24 + 64;
    substr($image, $at, 4) = pack('V', 0);
    my $padded = length($image) % 2 ? $image . "\0" : $image;
    my $sum = 0;
    for my $word (unpack('v*', $padded)) {
        $sum += $word;
        $sum = ($sum & 0xffff) + ($sum >> 16);
    }
    $sum = ($sum & 0xffff) + ($sum >> 16);
    substr($image, $at, 4) = pack('V', ($sum + length($image)) & 0xffffffff);
    seek($fh, 0, 0) or die "$file: $!\n";
    print {$fh} $image or die "$file: $!\n";
    close($fh) or die "$file: $!\n";
}
