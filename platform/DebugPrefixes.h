#pragma once
// The prefixes of the debug list's lines, which tell what each line shows. The protocols and the
// run write them; the site check reads them back.

// A step of a protocol: connecting, connected, a transfer's end.
inline constexpr char kStatusPrefix[] = "STATUS: ";
// Bytes received from the peer.
inline constexpr char kReceivedPrefix[] = "<<- ";
// Bytes sent to the peer.
inline constexpr char kSentPrefix[] = "->> ";
// A note of the run itself: the expansion, a failed site, what the clean-up left.
inline constexpr char kRunNotePrefix[] = "*** ";
