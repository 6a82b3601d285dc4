#include "install/manifest.h"

#include <gtest/gtest.h>

namespace quorvel::install {
namespace {

TEST(Manifest, BytesAreThePrettyObjectAndALineFeed) {
  const std::vector<std::string> two = {"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/",
                                        "chrome-extension://bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb/"};
  EXPECT_EQ(manifest_text("C:\\Program Files\\Quorvel\\quorvel-companion.exe", two),
            "{\n"
            "  \"name\": \"com.quorvel.review_bridge\",\n"
            "  \"description\": \"Quorvel browser review bridge\",\n"
            "  \"path\": \"C:\\\\Program Files\\\\Quorvel\\\\quorvel-companion.exe\",\n"
            "  \"type\": \"stdio\",\n"
            "  \"allowed_origins\": [\n"
            "    \"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/\",\n"
            "    \"chrome-extension://bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb/\"\n"
            "  ]\n"
            "}\n");
  // Non-ASCII stays UTF-8, "/" stays as it is, control characters are escaped.
  EXPECT_EQ(manifest_text("/opt/\xC3\xA9t\xC3\xA9/a\"b\x01\t", {}),
            "{\n"
            "  \"name\": \"com.quorvel.review_bridge\",\n"
            "  \"description\": \"Quorvel browser review bridge\",\n"
            "  \"path\": \"/opt/\xC3\xA9t\xC3\xA9/a\\\"b\\u0001\\t\",\n"
            "  \"type\": \"stdio\",\n"
            "  \"allowed_origins\": []\n"
            "}\n");
}

TEST(Manifest, McpConfigurationFragment) {
  EXPECT_EQ(mcp_configuration_fragment("C:\\Tools\\quorvel-companion.exe"),
            "{\n"
            "  \"mcpServers\": {\n"
            "    \"quorvel\": {\n"
            "      \"command\": \"C:\\\\Tools\\\\quorvel-companion.exe\",\n"
            "      \"args\": [\n"
            "        \"mcp\"\n"
            "      ]\n"
            "    }\n"
            "  }\n"
            "}");
}

}  // namespace
}  // namespace quorvel::install
