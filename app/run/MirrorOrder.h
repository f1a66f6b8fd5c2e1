#pragma once
// The order in which a run with TryAllSites tries the sites of its list.
#include <vector>

#include "app/config/SiteList.h"

// Every site of sites once: in the list's order, or with spread from a site chosen at random on
// to the end and round from the first to the one before it.
std::vector<TOurSite*> MirrorOrder(const TSiteList& sites, bool spread);
