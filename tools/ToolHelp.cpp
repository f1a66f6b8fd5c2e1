/*
 * Holds the manual texts, one for the whole tool and one for each command. They are raw string
 * literals, so line breaks, spaces and backslashes reach the reader exactly as they stand here,
 * and a closing parenthesis directly followed by a double quote would end a text early. A const
 * pointer at namespace scope is private to its file unless it was declared extern before, so the
 * include has to stay above the definitions.
 */
#include "tools/ToolHelp.h"

// The usage line of each command stands here and again at the top of that command's own text, so a
// new option has to be added in both places. Only the short forms of options that have one are
// shown here; the long forms are left to the command's manual. The text begins right after the
// opening parenthesis, which keeps an empty line from coming first.
const char* const kOverviewHelp = R"(usage: getsource-archive COMMAND [OPTIONS] ARGUMENTS...

Lists, checks, expands and writes the help archives that getsource downloads.

commands:
  list ARCHIVE                          show the members
  test [-v] ARCHIVE [NAME...]           decode every member and check it
  extract [-v] [-k] [-j N] [-C DIR] ARCHIVE [NAME...]
                                        expand the members into files
  extract --stdout [-v] ARCHIVE [NAME...]
                                        write the members' data to standard output
  create [-v] [--best] [-m METHOD] ARCHIVE [-m METHOD] FILE|DIR...
                                        write a new archive

'getsource-archive COMMAND --help' shows the manual of a command;
'getsource-archive --version' prints the version.
)";

// A name shown in the listing can be given to test and extract, because TNameSelection turns UTF-8
// back into the code page before it compares. The \xNN form of a control character is for display
// only: the selection does not turn it back into the byte, and takes its backslash for a folder
// separator.
const char* const kListHelp = R"(usage: getsource-archive list ARCHIVE

Shows the members of ARCHIVE, one line each, under a header line:

  Size      expanded size in bytes
  Stored    stored size in bytes
  Ratio     stored size as a percentage of the expanded size
  Meth      method: NON (plain), RLE (run-length), LZH (lh1), CUS (the
            application's own), LH5 (lh5), or #N for an unknown number
  Checksum  the stored checksum (byte sum of the data), in hexadecimal
  Attr      Windows attributes: R read-only, H hidden, S system, A archive
  Lock      "locked" for a member that needs a key, else -
  Date      the file's date, local time
  Name      the stored name (Windows-1252 shown as UTF-8, backslashes between
            folders); control characters are shown as \xNN

A last line gives the totals: sizes, ratio and the number of members.
A file shorter than 46 bytes lists no members.

exit status:
  0  listed
  1  the archive cannot be read or has no valid header
  2  wrong command line

example:
  getsource-archive list Source_1.lzh
)";

// The quoted "skipped" message is built in Refusal, so the two must be changed together. Unsafe
// names count as failures here although nothing is written, since Refusal lets only the print mode
// past the name check. Exit status 0 needs a walk without an error, a match for each NAME and no
// failed member. In the last example the single quotes keep the shell from eating the backslashes;
// with "/" in their place the same member is selected.
const char* const kTestHelp = R"(usage: getsource-archive test [-v] ARCHIVE [NAME...]

Decodes the members that an expansion of ARCHIVE reaches and checks each one's
checksum, writing nothing. With NAMEs only the members of those names are
tested (letter case does not matter; "/" or "\" between folders).

Every member gets its result: one that fails is named on standard error with
the reason, and testing goes on with the next. Members that extract would not
write are failures too: a member of method 3 (CUS) or an unknown method
("skipped: method N cannot be decoded by this tool"), a member whose name
would leave the target folder, and a listed member that the expansion never
reaches because the header's total size ends before it. A NAME that matches
no member is said. The last line, on standard output, counts the members
OK and failed.

options:
  -v, --verbose  one line per member as it is tested ("NAME: OK"); without
                 it a progress bar is drawn on standard error when that is a
                 terminal and the test takes longer than a second

exit status:
  0  every member tested is OK
  1  a member failed, a NAME matched nothing, or the archive cannot be read
  2  wrong command line

examples:
  getsource-archive test Source_1.lzh
  getsource-archive test -v Source_1.lzh 'data\sources\source1\readme.txt'
)";

// The limit of 64 threads is written out by hand and has to follow kMaxJobs. The second usage line
// leaves out -C and -k because ExtractCommand refuses them together with --stdout. In that mode
// the -v lines go to standard error, so that they do not mix with the data, and the name check is
// skipped because no path is made from the name. No exit status is listed for a signal, as the
// tool then ends by the signal itself.
const char* const kExtractHelp =
    R"(usage: getsource-archive extract [-v] [-k] [-j N] [-C DIR] ARCHIVE [NAME...]
       getsource-archive extract --stdout [-v] ARCHIVE [NAME...]

Expands the members of ARCHIVE into files below DIR (default: the current
folder), making folders as needed, with each file's date and read-only
attribute. With NAMEs only the members of those names are expanded (letter
case does not matter; "/" or "\" between folders).

A member that fails is named on standard error with the reason and the others
are still expanded. Members
passed over are named too: a name that would leave DIR (a drive colon or a
".." part), a member of method 3 (CUS) or an unknown method, and a listed
member that the expansion never reaches because the header's total size ends
before it. A NAME that matches no member is said.

Members are decoded on several threads (see -j); files, dates, messages and
their order are those of an extraction on one thread. SIGINT, SIGTERM or
SIGHUP stop the extraction: the files of members being written are removed,
finished ones stay, and the signal then ends the tool.

options:
  -C DIR, --directory=DIR
                 expand into DIR
  -j N, --jobs=N decode members on N threads, 1 to 64 (default: the number
                 of processors the tool may run on); --stdout always works
                 on one thread
  -k, --keep     keep files that exist already; each one kept is named
  --stdout       write the members' data, one after the other, to standard
                 output instead of files (with -v the lines go to standard
                 error)
  -v, --verbose  one line per member as it is written ("NAME: extracted");
                 without it a progress bar is drawn on standard error when
                 that is a terminal and the work takes longer than a second

Options may stand anywhere before "--"; every word after "--" is a name.

exit status:
  0  every member asked for was expanded or kept
  1  a member failed or was passed over, a NAME matched nothing, or the
     archive cannot be read
  2  wrong command line

examples:
  getsource-archive extract -C /opt/vexmoor Source_1.lzh
  getsource-archive extract --stdout Source_1.lzh readme.txt | less
)";

// A method can apply to the paths after it because ParseArguments keeps options and operands in
// one ordered list. The second example parses to -m rle, tables.lzh, tables, -m lh5, lessons, so
// tables is coded with RLE and lessons with LH5; OptionValue would see only the last, lh5. The
// signals named are those in kSignals of TRemoveOnSignal. The text holds bare percent signs, so it
// must be written as plain data and not as a printf format.
const char* const kCreateHelp =
    R"(usage: getsource-archive create [-v] [--best] [-m METHOD] ARCHIVE [-m METHOD] FILE|DIR...

Writes a new archive ARCHIVE from the FILEs and the regular files below the
DIRs. A FILE is stored under its own name, a file below a DIR under its path
relative to DIR, in name order. Names are stored in Windows-1252 with
backslashes between folders; a name that cannot be stored so stops the
create. Dates and the read-only attribute come from the files; folders
themselves are not stored.

The archive is written under a temporary name beside ARCHIVE and takes its
place only when it is complete: after an error, SIGINT, SIGTERM or SIGHUP
nothing is left at ARCHIVE and an earlier file there is unchanged.

What create does on its own:
  - Empty files go before the last member with data, so that an expansion,
    which stops once the sizes it has met reach the header's total, reaches
    them all.
  - A file whose coded form would be larger than the file is stored plain
    (NON).
  - The archive being written, and the file it replaces, are never packed.
  - A file of 2 GiB or more is refused before it is read, as is an archive
    whose files add up to 2 GiB or more; a file that grows while it is read
    stops the create with an error.
  - FIFOs, sockets, devices and links to folders are passed over with a
    warning; dangling links and files or folders that cannot be read are
    passed over with an error (exit status 1, the archive is still written).
  - Names stored twice, and names that differ only in letter case, are
    warned about: extraction writes them to one file.

options:
  -m METHOD, --method=METHOD
                 code the paths after it with METHOD: NON (plain), RLE
                 (run-length), LZH (lh1) or LH5 (lh5, the default), in either
                 case; the header names the method of the first path
  --best         code LH5 and LZH members with a thorough parse: a few
                 percent smaller (LH5: 3-7 % on text, documents and programs;
                 LZH: 1.5-5 %), readable by any lh5 or lh1 decoder, several
                 times slower (LH5 2.5-3.5 MB/s, LZH 6-15 MB/s)
  -v, --verbose  one line per member as it is written: name, method, sizes

Options may stand anywhere before "--"; every word after "--" is a path.

exit status:
  0  the archive is written with every file asked for
  1  the archive is written, but a file or folder had to be passed over; or
     an error stopped the create and no archive was written
  2  wrong command line

examples:
  getsource-archive create Source_1.lzh data
  getsource-archive create -m rle tables.lzh tables -m lh5 lessons
  getsource-archive create --best Source_1.lzh data
)";
