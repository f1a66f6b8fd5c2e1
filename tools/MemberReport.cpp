/*
 * Puts member results that may arrive in any order into output lines in archive order. Add hands
 * the result that is due straight to Emit and parks later ones in FWaiting until FNext reaches
 * them. Emit both counts and writes, so the totals cover only results already told, not those
 * still waiting.
 */
#include "tools/MemberReport.h"

#include <utility>

#include "tools/ToolText.h"

TMemberReport::TMemberReport(const TFileList& members, bool verbose, FILE* verboseTo,
                             std::string doneText, TProgressBar& bar)
    : FMembers(members),
      FVerbose(verbose),
      FVerboseTo(verboseTo),
      FDoneText(std::move(doneText)),
      FBar(bar) {}

void TMemberReport::Add(int64_t index, TMemberResult result, const std::string& text) {
    // Results mostly come in order: the member due is told at once, without waiting in the map.
    if (index == FNext) {
        Emit(index, result, text);
        ++FNext;
    } else {
        FWaiting.emplace(index, std::make_pair(result, text));
    }
    // With member 0 told and 2 and 3 waiting, the arrival of 1 moves FNext to 2; the loop then
    // tells 2 and 3 and stops at 4.
    for (auto next = FWaiting.find(FNext); next != FWaiting.end(); next = FWaiting.find(FNext)) {
        Emit(next->first, next->second.first, next->second.second);
        FWaiting.erase(next);
        ++FNext;
    }
}

std::string TMemberReport::NameOf(int64_t index) const {
    return index < static_cast<int64_t>(FMembers.size())
               ? DisplayName(std::string(FMembers[static_cast<size_t>(index)].Name))
               : "member " + std::to_string(index + 1);
}

void TMemberReport::Emit(int64_t index, TMemberResult result, const std::string& text) {
    switch (result) {
        case TMemberResult::Done:
            ++FDone;
            if (FVerbose) FBar.PutLine(FVerboseTo, NameOf(index) + ": " + FDoneText);
            break;
        case TMemberResult::Kept:
            // Kept raises neither count, so keeping a file does not fail the run.
            FBar.PutLine(stderr, NameOf(index) + ": " + EscapeControls(text));
            break;
        case TMemberResult::Failed:
            ++FFailed;
            FBar.PutLine(stderr, NameOf(index) + ": " + EscapeControls(text));
            break;
        case TMemberResult::Unselected:
            break;
    }
}
