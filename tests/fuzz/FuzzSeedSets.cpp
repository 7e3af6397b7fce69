// The fuzz targets' starting inputs.
#include "tests/fuzz/FuzzSeedSets.h"

#include "tests/fuzz/TextFuzzSeeds.h"
#include "tests/support/GlyphProgramFonts.h"

#include <sndfile.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kite::test
{
namespace
{
std::vector<FuzzSeed> fromPairs(const std::vector<Seed>& seeds)
{
    std::vector<FuzzSeed> out;
    for (const auto& [name, bytes] : seeds)
    {
        out.push_back({name, bytes});
    }
    return out;
}

FuzzSeed fromText(const std::string& name, const std::string& text, bool campaignOnly = false)
{
    return {name, Bytes(text.begin(), text.end()), campaignOnly};
}

// Every file of the folders with one of the extensions, in name order.
std::vector<FuzzSeed> filesIn(const std::string& root, const std::vector<std::string>& folders,
                              const std::vector<std::string>& extensions)
{
    std::vector<FuzzSeed> out;
    for (const std::string& folder : folders)
    {
        std::vector<std::filesystem::path> paths;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(root + "/" + folder, ignored))
        {
            const std::string extension = entry.path().extension().string();
            if (entry.is_regular_file() &&
                (extensions.empty() ||
                 std::find(extensions.begin(), extensions.end(), extension) != extensions.end()))
            {
                paths.push_back(entry.path());
            }
        }
        std::sort(paths.begin(), paths.end());
        for (const auto& path : paths)
        {
            std::ifstream in(path, std::ios::binary);
            out.push_back({path.filename().string(), Bytes(std::istreambuf_iterator<char>(in), {})});
        }
    }
    return out;
}

// libsndfile writing into memory.
struct MemoryFile
{
    Bytes bytes;
    sf_count_t position = 0;
};

SF_VIRTUAL_IO memoryIo()
{
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* user) -> sf_count_t { return static_cast<MemoryFile*>(user)->bytes.size(); };
    io.seek = [](sf_count_t offset, int whence, void* user) -> sf_count_t
    {
        auto* file = static_cast<MemoryFile*>(user);
        const sf_count_t base = whence == SEEK_SET   ? 0
                                : whence == SEEK_CUR ? file->position
                                                     : static_cast<sf_count_t>(file->bytes.size());
        file->position = std::max<sf_count_t>(0, base + offset);
        return file->position;
    };
    io.read = [](void* out, sf_count_t count, void* user) -> sf_count_t
    {
        auto* file = static_cast<MemoryFile*>(user);
        const sf_count_t available =
            std::max<sf_count_t>(0, static_cast<sf_count_t>(file->bytes.size()) - file->position);
        const sf_count_t n = std::min(count, available);
        std::memcpy(out, file->bytes.data() + file->position, static_cast<size_t>(n));
        file->position += n;
        return n;
    };
    io.write = [](const void* in, sf_count_t count, void* user) -> sf_count_t
    {
        auto* file = static_cast<MemoryFile*>(user);
        const size_t end = static_cast<size_t>(file->position + count);
        if (file->bytes.size() < end)
        {
            file->bytes.resize(end);
        }
        std::memcpy(file->bytes.data() + file->position, in, static_cast<size_t>(count));
        file->position += count;
        return count;
    };
    io.tell = [](void* user) -> sf_count_t { return static_cast<MemoryFile*>(user)->position; };
    return io;
}

// A short sine (a tenth of a second at 8 kHz) in the format; empty when libsndfile cannot write it.
Bytes soundFile(int format, int channels)
{
    constexpr int kRate = 8000;
    constexpr int kFrames = 800;
    std::vector<short> samples(static_cast<size_t>(kFrames * channels));
    for (int f = 0; f < kFrames; ++f)
    {
        for (int c = 0; c < channels; ++c)
        {
            samples[static_cast<size_t>(f * channels + c)] =
                static_cast<short>(8000.0 * std::sin(2.0 * M_PI * 440.0 * f / kRate) / (c + 1));
        }
    }
    MemoryFile file;
    SF_VIRTUAL_IO io = memoryIo();
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* sound = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (sound == nullptr)
    {
        std::fprintf(stderr, "libsndfile cannot write format 0x%x: %s\n", format, sf_strerror(nullptr));
        return {};
    }
    sf_writef_short(sound, samples.data(), kFrames);
    sf_close(sound);
    return file.bytes;
}

std::vector<FuzzSeed> audioSeeds()
{
    struct Format
    {
        const char* name;
        int format;
        int channels;
    };
    const Format formats[] = {
        {"s16-mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1},
        {"u8-stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2},
        {"mono.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1},
        {"stereo.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2},
        {"mono.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1},
        {"mono.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 1},
    };
    std::vector<FuzzSeed> seeds;
    for (const Format& format : formats)
    {
        seeds.push_back({format.name, soundFile(format.format, format.channels)});
    }
    return seeds;
}

// An archive written by minizip: a stored text member, a deflated one in a folder, and an empty one.
Bytes smallZip()
{
    char path[] = "/tmp/kite-fuzz-seed-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
    {
        return {};
    }
    ::close(fd);
    zipFile zip = zipOpen64(path, APPEND_STATUS_CREATE);
    const std::pair<const char*, std::string> members[] = {
        {"a.txt", "A small text member.\n"},
        {"dir/b.bin", std::string(300, 'b') + "end"},
        {"empty", ""},
    };
    int level = 0;
    for (const auto& [name, content] : members)
    {
        zip_fileinfo info{};
        zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, level == 0 ? 0 : Z_DEFLATED,
                              level, 0);
        zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size()));
        zipCloseFileInZip(zip);
        level = level == 0 ? 6 : 0;
    }
    zipClose(zip, nullptr);
    std::ifstream in(path, std::ios::binary);
    Bytes bytes{std::istreambuf_iterator<char>(in), {}};
    std::remove(path);
    return bytes;
}

// The zip target's form: the member name, a NUL byte, then the archive.
std::vector<FuzzSeed> zipSeeds()
{
    const Bytes archive = smallZip();
    std::vector<FuzzSeed> seeds;
    for (const char* member : {"a.txt", "dir/b.bin", "empty", "missing"})
    {
        Bytes bytes(member, member + std::strlen(member) + 1);
        bytes.insert(bytes.end(), archive.begin(), archive.end());
        seeds.push_back({std::string("member-") + (std::strchr(member, '/') ? "b.bin" : member), bytes});
    }
    return seeds;
}

std::vector<FuzzSeed> jsonSeeds(const std::string& root)
{
    std::vector<FuzzSeed> seeds;
    for (FuzzSeed& seed : filesIn(root, {"resources"}, {".json"}))
    {
        seeds.push_back(std::move(seed));
    }
    seeds.push_back(fromText("tuning-costs.json",
                             R"({"exposeALetterCost":40,"removeLettersCost":60,"quickSolveCost":120})"));
    seeds.push_back(
        fromText("tuning-message.json",
                 R"({"showCustomMessage":true,"cmTitleText":"New questions!","cmButtonText":"Play",)"
                 R"("cmButtonLink":"qblt://videoad5","cmImageLink":"https://example.com/a.png"})"));
    seeds.push_back(
        fromText("tuning-deeplink.json", R"({"triggerDeepLink":"qblt://videoad10","quickSolveCost":9})"));
    return seeds;
}

std::vector<FuzzSeed> consoleSeeds()
{
    return {
        fromText("help.txt", "help\nfps help\ndirector -h\ntouch help\n"),
        fromText("reports.txt", "version\nallocator\nconfig\nfileutils\nscenegraph\ntexture\nresolution\n"),
        fromText("switches.txt", "fps on\nfps\nfps off\ndebugmsg on\ndebugmsg\ndebugmsg off\nprojection 3d\n"
                                 "projection\nprojection 2d\n"),
        fromText("director.txt", "director pause\ndirector resume\ndirector stop\ndirector start\n"),
        fromText("changes.txt", "resolution 800 1280 4\nfileutils flush\ntexture flush\n"),
        fromText("touches.txt",
                 "touch tap 10 20\ntouch swipe 0 0 5 0\ntouch swipe 10 10 3 40\ntouch tap 1\n"),
        fromText("several.txt", "fps | version|  help |\n|\n\n"),
        fromText("upload.txt", "upload a.txt QUJD\nupload b.bin AAEC/w==\nupload a/b QUJD\nversion\n"),
        fromText("exit.txt", "version\nexit\nversion\n"),
    };
}

std::vector<FuzzSeed> urlSeeds()
{
    return {
        fromText("https.txt", "https://example.com/a/b.html?x=1&y=two#part"),
        fromText("user-port.txt", "http://user:p%40ss@example.com:8080/p%20q?r"),
        fromText("ipv6.txt", "http://[::1]:9/"),
        fromText("file.txt", "file:///tmp/kite/a%20file.txt"),
        fromText("mailto.txt", "mailto:help@example.com?subject=Kite%20help&body=hi"),
        fromText("deeplink.txt", "qblt://videoad15"),
        fromText("store.txt", "itms-apps://apps.apple.com/app/id1234567890?action=write-review"),
        fromText("relative.txt", "../images/a.png?v=2"),
        fromText("no-scheme-host.txt", "//cdn.example.com/x.js"),
    };
}

// Inputs in the web target's repeated form: 0xFE, a repeat count, then head, unit and tail parted by
// NUL bytes. Pages of thousands of copies take seconds each under the ordinary run's sanitizers.
FuzzSeed repeatedPage(const char* name, unsigned count, const std::string& head, const std::string& unit,
                      const std::string& tail)
{
    std::string bytes{'\xFE', static_cast<char>(count & 0xFF), static_cast<char>(count >> 8)};
    bytes += head + '\0' + unit + '\0' + tail;
    return fromText(name, bytes, count >= 1000);
}

std::vector<FuzzSeed> webSeeds(const std::string& root)
{
    std::vector<FuzzSeed> seeds = filesIn(root, {"resources/web", "tests/data/web"}, {".html"});
    std::string wideRow;
    for (int cell = 0; cell < 1000; ++cell)
    {
        wideRow += "<span></span>";
    }
    for (FuzzSeed& seed : std::vector<FuzzSeed>{
             repeatedPage("deep-div.html", 20000, "<body>", "<div>", "text"),
             repeatedPage("deep-b.html", 50000, "", "<b>", "text"),
             repeatedPage("deep-list.html", 20000, "", "<ul><li>", "text"),
             repeatedPage("deep-table.html", 5000, "", "<table><tr><td>", "text"),
             repeatedPage("deep-inline-block.html", 60, "", "<span style=\"display:inline-block\">", "text"),
             repeatedPage("many-boxes.html", 65535, "<body>", "<p><b>a</b><i>b</i></p>", "text"),
             repeatedPage(
                 "styled-copies.html", 2200, "<body>",
                 "<div class=\"card\"><style>.theme .card p span{color:#eee} .wide div div p{margin:0} "
                 "main .card ul li{list-style-type:square} .print div span em{color:black}</style>"
                 "<p class=\"title\"><b>Copy</b> <em>one</em></p><p><span>A page of its own</span></p>"
                 "<ul><li><a href=\"#a\">first</a></li><li><span>second</span></li></ul>",
                 "text"),
             // Style nested tens of thousands deep: selectors, blocks, a linked sheet (the page itself, read
             // as one; a comment to the page) and a style attribute.
             repeatedPage("deep-not.html", 50000, "<style>p", ":not(",
                          "a{color:red} p{height:50px}</style><p>text"),
             repeatedPage("deep-media.html", 30000, "<style>", "@media all{", "p{color:red}</style><p>text"),
             repeatedPage("deep-media-linked.html", 65000,
                          "<link rel=\"stylesheet\" href=\"https://fuzz.test/sheet.css\"><!--{}",
                          "@media all{", "p{color:red}-->"),
             repeatedPage("deep-style-attribute.html", 50000, "<p style=\"color:", "rgb(", "\">text"),
             // Sheets importing themselves and one another, many times over.
             repeatedPage("import-cycle.html", 1, "@import \"a.css\"; @import url(b.css);",
                          "<style>@import 'https://fuzz.test/a.css';</style>", "<p>text</p>"),
             repeatedPage("imports-many-times.html", 100,
                          "<style>@import 'https://fuzz.test/a.css';</style>{}",
                          "@import \"a.css\";@import \"b.css\";@import url(c.css);@import url('d.css');",
                          "<p>text</p>"),
             // Thousands of floats to either side, and text in lists left open thousands deep.
             repeatedPage("floats-left.html", 4000, "<style>i{float:left;width:9px;height:9px}</style>",
                          "<i></i>", "text"),
             repeatedPage("floats-right.html", 4000, "<style>i{float:right;width:9px;height:9px}</style>",
                          "<i></i>", "text"),
             repeatedPage(
                 "open-lists.html", 1024, "",
                 "<ul><li>Every question shows a film in a row of emoji. Type the title with the letter "
                 "keys; a hint opens a letter or removes the keys that are not in the answer. Coins pay "
                 "for hints and come from daily rewards and solved questions. A question solved without "
                 "a hint pays twice. The longer lists of questions open as the player solves the earlier "
                 "ones, and every list keeps its own progress. Sounds and music can be turned off in the "
                 "settings. ",
                 "text"),
             // Pages of more elements or words than a page keeps.
             repeatedPage("many-paragraphs.html", 65535, "<body>", "<p>", "text"),
             repeatedPage("many-words.html", 65535, "<body>", "a a a a ", "text"),
             // Content generated before every paragraph, and a custom property copied into each.
             repeatedPage("generated-content.html", 4000, "<style>p::before{content:\"a a a a a a a a a a\"}"
                          ":root{--x:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa} p{font-family:var(--x),var(--x)}</style>",
                          "<p>x</p>", "text"),
             // A long ordered list, numbered from a start whose roman numerals would take megabytes.
             repeatedPage("roman-list.html", 4000, "<ol start=2147480000 style=\"list-style-type:upper-roman\">",
                          "<li>a", "text"),
             // Tables whose grids would span gigabytes: a wide row over long ones, cells reaching down
             // thousands of rows, and rows made by styles alone.
             repeatedPage("wide-table.html", 1500, "<table><tr><td colspan=99999999></td><td colspan=1000></td></tr>",
                          "<tr><td rowspan=60000>a</td></tr>", "text"),
             repeatedPage("styled-table.html", 1500,
                          "<style>div{display:table-row}span{display:table-cell}</style><div>" + wideRow + "</div>",
                          "<div><span>a</span></div>", "text"),
         })
    {
        seeds.push_back(std::move(seed));
    }
    return seeds;
}

std::vector<FuzzSeed> fromTextPairs(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::vector<FuzzSeed> out;
    for (const auto& [name, text] : pairs)
    {
        out.push_back(fromText(name, text));
    }
    return out;
}
} // namespace

std::optional<std::vector<FuzzSeed>> fuzzSeeds(const std::string& target, const std::string& root)
{
    if (target == "image")
    {
        return fromPairs(imageSeeds());
    }
    if (target == "tga")
    {
        return fromPairs(tgaSeeds());
    }
    if (target == "ninepatch")
    {
        return fromPairs(ninePatchSeeds());
    }
    if (target == "bmfont")
    {
        return fromTextPairs(bmFontSeeds());
    }
    if (target == "font")
    {
        return fromTextPairs(fontSeeds());
    }
    if (target == "glyphprogram")
    {
        return fromTextPairs(glyphProgramSeeds());
    }
    if (target == "plist")
    {
        return filesIn(root, {"tests/data/plist"}, {});
    }
    if (target == "spritesheet")
    {
        // The game's sheets and the fixtures of every layout version, XML and binary.
        return filesIn(root, {"resources/sprite_frames", "tests/sprites/data"}, {".plist"});
    }
    if (target == "web")
    {
        return webSeeds(root);
    }
    if (target == "audio")
    {
        return audioSeeds();
    }
    if (target == "json")
    {
        return jsonSeeds(root);
    }
    if (target == "console")
    {
        return consoleSeeds();
    }
    if (target == "zip")
    {
        return zipSeeds();
    }
    if (target == "url")
    {
        return urlSeeds();
    }
    return std::nullopt;
}
} // namespace kite::test
