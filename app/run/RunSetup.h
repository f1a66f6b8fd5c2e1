#pragma once
// What a download run works from: the start-up state loaded from the command line, the site
// list and the product record (Startup.h), and that the window's site editor changes before a run.
#include <cstdint>
#include <memory>
#include <string>

#include "app/config/OurProduct.h"
#include "app/config/SiteList.h"

struct TRunSetup {
    std::string ExeDir;  // the folder of the site list and the profile file
    std::string SiteListPath;
    int32_t LanguageNumber = 0;
    std::string SourceDir;
    std::string TempDir;
    TSiteList Sites;
    TOurSite* Site = nullptr;  // the selected site: the first of Sites, or the one the run opened
    std::unique_ptr<TOurProduct> Product;
};
