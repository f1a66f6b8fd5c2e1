// The line --check-sites tells per site: one line whatever the message, and no password in it.
#include <gtest/gtest.h>

#include "CheckSites.h"

TEST(CheckLine, OneLinePerSiteWithoutPasswords) {
    TOurSite site;
    site.Name = "Main";
    site.SiteType = stHTTP;
    site.Password = "s3cret";
    site.ProxyPassword = "pr0xy";
    const struct {
        TSiteCheck Check;
        std::string Line;
    } cases[] = {
        {{true, 123456, 1.5, "", ""}, "Main: HTTP OK 123456 bytes in 1.50 s"},
        {{false, -1, 0.2, "size", "HTTP/1.1 404 Not Found"},
         "Main: HTTP failed at size: HTTP/1.1 404 Not Found"},
        {{false, -1, 0.2, "login", "Login incorrect for s3cret.\nTry s3cret again.\r\n"},
         "Main: HTTP failed at login: Login incorrect for ***. Try *** again."},
        {{false, -1, 0.2, "connect", "Proxy refused pr0xy"},
         "Main: HTTP failed at connect: Proxy refused ***"},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckLine(site, c.Check), c.Line);
}
