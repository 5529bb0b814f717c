#!/usr/bin/perl
# The manual page's exit status as a table: help2man reads the "Exit status:"
# lines of a program's --help as a subsection of loose paragraphs (and one
# whose code fills its column, such as "128+N", as running text). This takes
# the codes and their meanings from the --help text itself and puts them in
# an EXIT STATUS section as a tbl table, in place of that subsection.
#
#   exit-status.pl PROGRAM PAGE-IN PAGE-OUT
use strict;
use warnings;

my ($program, $in, $out) = @ARGV;
die "usage: exit-status.pl PROGRAM PAGE-IN PAGE-OUT\n" unless defined $out;

my $help = qx("$program" --help);
die "exit-status.pl: $program --help failed\n" if $? != 0;

# The lines after "Exit status:": each entry starts at the first entry's
# indent with its code, its meaning follows; deeper lines carry the meaning
# on. A blank line or one less indented ends the list.
my (@codes, $indent, $seen);
for my $line (split /\n/, $help) {
    if (!$seen) {
        $seen = $line =~ /^Exit status:\s*$/;
        next;
    }
    last if $line =~ /^\s*$/;
    my ($lead) = $line =~ /^( *)/;
    $indent //= length $lead;
    last if length $lead < $indent;
    if (length $lead == $indent) {
        my ($code, $text) = $line =~ /^\s*(\S+)\s+(.*)$/ or die "exit-status.pl: cannot read '$line'\n";
        push @codes, [$code, $text];
    } else {
        (my $more = $line) =~ s/^\s+//;
        $codes[-1][1] .= " $more";
    }
}
die "exit-status.pl: $program --help has no \"Exit status:\" list\n" unless @codes;

# Text for roff: backslashes and hyphens escaped, options in bold as help2man
# sets them elsewhere on the page.
sub roff {
    my ($text) = @_;
    $text =~ s/\\/\\e/g;
    $text =~ s/(?<![\w-])(--?[A-Za-z][\w-]*)/\\fB$1\\fR/g;
    $text =~ s/-/\\-/g;
    $text =~ s/^([.'])/\\&$1/;
    return $text;
}
$_->[1] = roff($_->[1]) for @codes;

my $table = ".SH \"EXIT STATUS\"\n.TS\nlB lx.\n";
$table .= "$_->[0]\tT{\n$_->[1]\nT}\n" for @codes;
$table .= ".TE\n";

open my $fh, '<', $in or die "exit-status.pl: $in: $!\n";
my @page = <$fh>;
close $fh;

# The subsection runs from its heading to the next heading.
my ($from) = grep { $page[$_] =~ /^\.SS "Exit status:"\s*$/ } 0 .. $#page;
die "exit-status.pl: $in has no \"Exit status:\" subsection\n" unless defined $from;
my $to = $from + 1;
$to++ while $to <= $#page && $page[$to] !~ /^\.S[HS] /;
splice @page, $from, $to - $from, $table;

open $fh, '>', $out or die "exit-status.pl: $out: $!\n";
# The first line tells man to run the page through tbl.
print $fh "'\\\" t\n", @page;
close $fh or die "exit-status.pl: $out: $!\n";
