#include "MemberReport.h"

#include <utility>

#include "ToolText.h"

TMemberReport::TMemberReport(const TFileList& members, bool verbose, FILE* verboseTo,
                             std::string doneText, TProgressBar& bar)
    : FMembers(members),
      FVerbose(verbose),
      FVerboseTo(verboseTo),
      FDoneText(std::move(doneText)),
      FBar(bar) {}

void TMemberReport::Add(int64_t index, TMemberResult result, const std::string& text) {
    FWaiting.emplace(index, std::make_pair(result, text));
    for (auto next = FWaiting.find(FNext); next != FWaiting.end(); next = FWaiting.find(FNext)) {
        Emit(next->first, next->second.first, next->second.second);
        FWaiting.erase(next);
        ++FNext;
    }
}

void TMemberReport::Emit(int64_t index, TMemberResult result, const std::string& text) {
    std::string name = index < static_cast<int64_t>(FMembers.size())
                           ? DisplayName(FMembers[static_cast<size_t>(index)].Name)
                           : "member " + std::to_string(index + 1);
    switch (result) {
        case TMemberResult::Done:
            ++FDone;
            if (FVerbose) FBar.PutLine(FVerboseTo, name + ": " + FDoneText);
            break;
        case TMemberResult::Kept:
            FBar.PutLine(stderr, name + ": " + EscapeControls(text));
            break;
        case TMemberResult::Failed:
            ++FFailed;
            FBar.PutLine(stderr, name + ": " + EscapeControls(text));
            break;
        case TMemberResult::Unselected:
            break;
    }
}
