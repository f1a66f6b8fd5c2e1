// The host and port rule: split at the first colon (after the bracket of an IPv6 address), the
// rest must be a whole 32-bit number.
#include <gtest/gtest.h>

#include <string>

#include "protocols/ProtocolBase.h"
#include "tests/support/Expect.h"

// Runs SplitHostPort over two tables: the first pairs each accepted text with the host and port it
// must give, the second pairs each port text that fails to convert with the exact message raised.
TEST(SplitHostPort, SplitsAtTheFirstColonWithoutTrimmingOrRangeCheck) {
    struct Case {
        const char* hostPort;
        int defaultPort;
        const char* host;
        int port;
    };
    // The default port appears only where no colon follows the host. Signs and hexadecimal are
    // accepted, so $50 gives 5 * 16 = 80, and -1 and 99999 pass unchanged.
    const Case cases[] = {
        {"ftp.example.com", 21, "ftp.example.com", 21},
        {"www.example.com", 80, "www.example.com", 80},
        {"", 21, "", 21},
        {"name:2121", 21, "name", 2121},
        {":2121", 80, "", 2121},
        {" name :8080", 80, " name ", 8080},
        {"name:-1", 21, "name", -1},
        {"name:+99999", 21, "name", 99999},
        {"name:2147483647", 21, "name", 2147483647},
        {"name:-2147483648", 21, "name", -2147483647 - 1},
        {"name:$50", 21, "name", 80},
        {"name:0x1F", 21, "name", 31},
        {"[::1]", 21, "::1", 21},
        {"[::1]:2121", 21, "::1", 2121},
        {"[2001:db8::1]:21", 80, "2001:db8::1", 21},
        {"[fe80::1%lo]:8443", 80, "fe80::1%lo", 8443},
        {"[]:21", 21, "", 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostPort);
        // No row expects these starting values, so an output that the call leaves unset fails the
        // row.
        std::string host = "unchanged";
        int port = -7;
        SplitHostPort(c.hostPort, c.defaultPort, host, port);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
}

TEST(SplitHostPort, PortThatIsNotAnIntegerRaisesTheConversionError) {
    struct Case {
        const char* hostPort;
        const char* message;
    };
    // A colon with nothing after it is an error and does not fall back to the default. Without its
    // closing bracket, "[::1:21" splits at its first colon, which leaves ":1:21" as the port.
    // 2147483648 is one above the largest 32-bit int.
    const Case cases[] = {
        {"name:", "'' is not a valid integer value"},
        {"a:b:c", "'b:c' is not a valid integer value"},
        {"[::1]:", "'' is not a valid integer value"},
        {"[::1]21", "'21' is not a valid integer value"},
        {"[::1]:21:22", "'21:22' is not a valid integer value"},
        {"[::1:21", "':1:21' is not a valid integer value"},
        {"name: 21", "' 21' is not a valid integer value"},
        {"name:21 ", "'21 ' is not a valid integer value"},
        {"name:2147483648", "'2147483648' is not a valid integer value"},
        {"name:-", "'-' is not a valid integer value"},
        {"name:0x", "'0x' is not a valid integer value"},
        {"name:12ab", "'12ab' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostPort);
        std::string host;
        int port = 0;
        EXPECT_EQ(ErrorOf([&] { SplitHostPort(c.hostPort, 21, host, port); }), c.message);
    }
}
