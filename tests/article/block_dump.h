// A compact, exact text form of display blocks for table-driven tests, and a checker for the
// invariants every conversion must keep.
//
// One line per block:
//   P "text" [4,7 b] [8,12 i ->https://x/]     text blocks: kind, text, runs
//   LI(•,1) / LC(2) / H2 / PRE, with "> " in front inside a quotation
//   IMG url alt="" ->link w=20                  AUDIO url                HR
//   EMBED "title" "action" url= image= source= video
//   POST name= handle= date= url= avatar= image= video X|Bluesky views= replies= reposts= likes=
//     followed by the post's own blocks, each indented by "  | ".
#pragma once

#include <string>
#include <vector>

#include "article/text.h"

namespace vantrel::text::testing {

std::string dump(const std::vector<Block>& blocks);

// Every violation of the block invariants, one message each; empty when all hold: runs in
// order, non-overlapping, non-empty, inside their text and on character boundaries; links
// http, https or mailto; images, audio and cards http or https.
std::vector<std::string> invariant_violations(const std::vector<Block>& blocks);

}  // namespace vantrel::text::testing
