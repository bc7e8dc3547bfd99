// The embedded page files and the resource provider's path and mime rules.
// The built files on disk (the page build's output folder) are the oracle for
// the bytes served.
#include <gtest/gtest.h>

#include <WebResources.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "editor/ResourceProvider.h"

namespace {

std::vector<std::byte> readDistFile(const std::string& relative) {
    std::ifstream in(std::string(ORVELLINE_WEB_DIST) + "/" + relative, std::ios::binary);
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    if (!chars.empty()) std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

std::string asText(const std::vector<std::byte>& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The hash the lookup by identifier uses: 31 * hash + byte, the byte signed,
// wrapping at 32 bits.
int32_t identifierHash(const char* text) {
    uint32_t hash = 0;
    for (; *text != 0; ++text) hash = 31u * hash + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*text)));
    return static_cast<int32_t>(hash);
}

struct Embedded {
    const char* identifier;
    const char* fileName;
    const char* distPath;
};

const Embedded embedded[] = {
    {"index_css", "index.css", "assets/index.css"},
    {"index_js", "index.js", "assets/index.js"},
    {"index2_js", "index2.js", "assets/index2.js"},
    {"probe_js", "probe.js", "assets/probe.js"},
    {"checks_js", "checks.js", "assets/checks.js"},
    {"index_html", "index.html", "index.html"},
    {"quibhead_png", "quib-head.png", "quib-head.png"},
    {"vornlabsicon_png", "vornlabs-icon.png", "vornlabs-icon.png"},
};

TEST(EmbeddedFiles, TableHoldsThePageFilesInOrderWithTheirIdentifiers) {
    ASSERT_EQ(WebResources::namedResourceListSize, static_cast<int>(std::size(embedded)));
    for (int i = 0; i < WebResources::namedResourceListSize; ++i) {
        SCOPED_TRACE(embedded[i].fileName);
        EXPECT_STREQ(WebResources::namedResourceList[i], embedded[i].identifier);
        EXPECT_STREQ(WebResources::originalFilenames[i], embedded[i].fileName);
        EXPECT_STREQ(WebResources::getNamedResourceOriginalFilename(embedded[i].identifier), embedded[i].fileName);
        // The identifier is the file name with "." made "_" and "-" dropped.
        EXPECT_EQ(juce::String(embedded[i].fileName).replace(".", "_").removeCharacters("-"),
                  juce::String(embedded[i].identifier));

        int size = -1;
        const char* data = WebResources::getNamedResource(embedded[i].identifier, size);
        ASSERT_NE(data, nullptr);
        const auto onDisk = readDistFile(embedded[i].distPath);
        ASSERT_EQ(size, static_cast<int>(onDisk.size()));
        EXPECT_EQ(std::memcmp(data, onDisk.data(), onDisk.size()), 0) << "stored as built, uncompressed";
    }
}

TEST(EmbeddedFiles, LookupByIdentifierGoesByHashAlone) {
    std::vector<int32_t> hashes;
    for (const auto& e : embedded) hashes.push_back(identifierHash(e.identifier));
    std::sort(hashes.begin(), hashes.end());
    EXPECT_EQ(std::adjacent_find(hashes.begin(), hashes.end()), hashes.end()) << "the identifiers' hashes are distinct";

    // "jO" and "in" add the same to the hash (31 * 'j' + 'O' == 31 * 'i' + 'n'),
    // so this text finds the style sheet although it is no identifier.
    ASSERT_EQ(identifierHash("jOdex_css"), identifierHash("index_css"));
    int size = 0, expected = 0;
    EXPECT_EQ(WebResources::getNamedResource("jOdex_css", size), WebResources::getNamedResource("index_css", expected));
    EXPECT_EQ(size, expected);
    EXPECT_EQ(WebResources::getNamedResourceOriginalFilename("jOdex_css"), nullptr) << "names compare exactly";

    for (const char* unknown : {"", "index.css", "INDEX_CSS", "node_browser_js", "missing"}) {
        SCOPED_TRACE(unknown);
        size = 7;
        EXPECT_EQ(WebResources::getNamedResource(unknown, size), nullptr);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(WebResources::getNamedResourceOriginalFilename(unknown), nullptr);
    }
    size = 7;
    EXPECT_EQ(WebResources::getNamedResource(nullptr, size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST(ResourceProvider, ServesFilesByTheLastPathSegment) {
    struct Case {
        const char* path;
        const char* distPath;  // nullptr: no resource
        const char* mimeType;
    };
    const Case cases[] = {
        {"/", "index.html", "text/html"},
        {"", "index.html", "text/html"},
        {"/assets/", "index.html", "text/html"},
        {"index.html", "index.html", "text/html"},
        {"/index.html", "index.html", "text/html"},
        {"/assets/index.js", "assets/index.js", "text/javascript"},
        {"/index.js", "assets/index.js", "text/javascript"},
        {"/any/other/folder/index.js", "assets/index.js", "text/javascript"},
        {"/assets/index2.js", "assets/index2.js", "text/javascript"},
        {"/assets/checks.js", "assets/checks.js", "text/javascript"},
        {"/assets/index.css", "assets/index.css", "text/css"},
        {"/quib-head.png", "quib-head.png", "image/png"},
        {"/assets/vornlabs-icon.png", "vornlabs-icon.png", "image/png"},
        {"/Index.html", nullptr, nullptr},
        {"/INDEX.JS", nullptr, nullptr},
        {"/index_js", nullptr, nullptr},
        {"/index.js?v=1", nullptr, nullptr},
        {"/index.js/", "index.html", "text/html"},
        {"/node.browser.js", nullptr, nullptr},
        {"/favicon.ico", nullptr, nullptr},
        {"/assets/index.js ", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto resource = orvelline::provideResource(c.path);
        if (c.distPath == nullptr) {
            EXPECT_FALSE(resource.has_value());
            continue;
        }
        ASSERT_TRUE(resource.has_value());
        EXPECT_EQ(resource->mimeType, juce::String(c.mimeType));
        EXPECT_EQ(resource->data, readDistFile(c.distPath));
    }
}

TEST(ResourceProvider, EveryRequestGetsItsOwnCopy) {
    auto first = orvelline::provideResource("/index.html");
    const auto second = orvelline::provideResource("/index.html");
    ASSERT_TRUE(first && second);
    ASSERT_FALSE(first->data.empty());
    EXPECT_NE(first->data.data(), second->data.data());
    first->data[0] = std::byte{'X'};
    EXPECT_EQ(orvelline::provideResource("/index.html")->data, second->data) << "the embedded bytes stay as they are";
}

TEST(ResourceProvider, MimeTypesByLowerCasedExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"index.html", "text/html"},
        {"PAGE.HTML", "text/html"},
        {"a.js", "text/javascript"},
        {"a.mjs", "text/javascript"},
        {"a.css", "text/css"},
        {"a.json", "application/json"},
        {"a.png", "image/png"},
        {"a.JPG", "image/jpeg"},
        {"a.jpeg", "image/jpeg"},
        {"a.svg", "image/svg+xml"},
        {"a.ico", "image/x-icon"},
        {"a.woff", "font/woff"},
        {"a.woff2", "font/woff2"},
        {"index.js.map", "application/json"},
        {"archive.tar.gz", "application/octet-stream"},
        {"a.htm", "application/octet-stream"},
        {"a.", "application/octet-stream"},
        {"", "application/octet-stream"},
        {"README", "application/octet-stream"},
        // Without a "." the whole name counts as the extension.
        {"js", "text/javascript"},
        {"PNG", "image/png"},
    };
    for (const auto& [name, type] : cases) {
        EXPECT_EQ(orvelline::mimeTypeForFile(name), juce::String(type)) << name;
    }
}

TEST(EmbeddedFiles, PageIsTheShellThatLoadsTheBundle) {
    const auto page = asText(readDistFile("index.html"));
    ASSERT_FALSE(page.empty());
    for (size_t i = 0; i < page.size(); ++i) {
        if (page[i] == '\n') {
            ASSERT_TRUE(i > 0 && page[i - 1] == '\r') << "bare line feed at " << i;
        }
    }

    // The elements in their order.
    const char* inOrder[] = {
        "<!doctype html>",
        "<html lang=\"en\">",
        "<meta charset=\"UTF-8\"",
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\"",
        "<meta name=\"color-scheme\" content=\"dark\"",
        "<!-- Navy from the first frame, before the bundle's styles arrive (no white flash). -->",
        "<style>html, body { margin: 0; background: #0b1033; }</style>",
        "<title>Orvelline</title>",
        "<link rel=\"icon\" type=\"image/png\" href=\"./vornlabs-icon.png\"",
        "<script type=\"module\" crossorigin src=\"./assets/index.js\"></script>",
        "<link rel=\"stylesheet\" crossorigin href=\"./assets/index.css\">",
        "<body>",
        "<div id=\"root\"></div>",
        "</html>",
    };
    size_t at = 0;
    for (const char* element : inOrder) {
        const auto found = page.find(element, at);
        ASSERT_NE(found, std::string::npos) << element;
        at = found + std::strlen(element);
    }

    // The script loads JUCE's module lazily, relative to itself.
    const auto script = asText(readDistFile("assets/index.js"));
    EXPECT_NE(script.find("import(\"./index2.js\")"), std::string::npos);
    const auto juceModule = asText(readDistFile("assets/index2.js"));
    EXPECT_NE(juceModule.find("__juce__complete"), std::string::npos);
    EXPECT_NE(juceModule.find("getSliderState"), std::string::npos);
}

TEST(EmbeddedFiles, ImagesArePngsOfTheirSizes) {
    const std::pair<const char*, uint32_t> images[] = {{"quib-head.png", 512}, {"vornlabs-icon.png", 1024}};
    for (const auto& [name, side] : images) {
        SCOPED_TRACE(name);
        const auto bytes = readDistFile(name);
        ASSERT_GT(bytes.size(), 24u);
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
        EXPECT_EQ(std::memcmp(b, "\x89PNG\r\n\x1a\n", 8), 0);
        EXPECT_EQ(std::memcmp(b + 12, "IHDR", 4), 0);
        auto be32 = [&](size_t o) { return (uint32_t(b[o]) << 24) | (uint32_t(b[o + 1]) << 16) | (uint32_t(b[o + 2]) << 8) | b[o + 3]; };
        EXPECT_EQ(be32(16), side);
        EXPECT_EQ(be32(20), side);
    }
}

}  // namespace
