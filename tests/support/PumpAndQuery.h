#pragma once
// Installs a pump hook and a cancel query for one test, and puts the previous ones back.
#include <utility>

#include "platform/Pump.h"

class TPumpAndQuery {
  public:
    TPumpAndQuery(TPumpHook hook, TCancelQuery query)
        : PreviousHook(SetPumpHook(std::move(hook))),
          PreviousQuery(SetCancelQuery(std::move(query))) {}
    ~TPumpAndQuery() {
        SetPumpHook(std::move(PreviousHook));
        SetCancelQuery(std::move(PreviousQuery));
    }
    TPumpAndQuery(const TPumpAndQuery&) = delete;
    TPumpAndQuery& operator=(const TPumpAndQuery&) = delete;

  private:
    TPumpHook PreviousHook;
    TCancelQuery PreviousQuery;
};
