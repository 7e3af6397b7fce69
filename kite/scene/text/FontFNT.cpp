// Bitmap fonts: the text and binary description parsers, the configuration cache, and the font and
// atlas made from a configuration.
#include "kite/scene/text/FontFNT.h"

#include "kite/director/Director.h"
#include "kite/core/base/RefMap.h"
#include "kite/core/base/Utils.h"
#include "kite/core/files/FileUtils.h"
#include "kite/renderer/textures/Texture2D.h"
#include "kite/renderer/textures/TextureCache.h"
#include "kite/scene/text/FontAtlas.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kite
{
namespace
{
// Main thread only; made on first use, deleted by FontFNT::purgeCachedData.
RefMap<BMFontConfiguration*>* s_configurations = nullptr;

// Text records are handled a line at a time, at most this many characters of each.
constexpr size_t kMaxLineLength = 511;
// A page name in the text form is at most this long.
constexpr size_t kMaxPageNameLength = 254;

// Where the value after `key` starts, searching from `from`; null when the key is not there.
const char* valueAfter(const char* from, const char* key)
{
    // Null passes straight through, so lookups can be chained: once a key is missing, later
    // lookups from that result are null as well and the readers below return false.
    if (!from)
    {
        return nullptr;
    }
    const char* found = std::strstr(from, key);
    return found ? found + std::strlen(key) : nullptr;
}

// Reads a decimal integer at p (leading blanks allowed) and moves p past it; false when there is
// none. Values out of range are clamped into [low, high].
bool readInteger(const char*& p, long long low, long long high, long long& out)
{
    if (!p)
    {
        return false;
    }
    // strtoll leaves end at p when no digits follow. In that case p and out stay untouched, so a
    // field keeps its default when its number is missing.
    char* end = nullptr;
    const long long value = std::strtoll(p, &end, 10);
    if (end == p)
    {
        return false;
    }
    // Numbers too long for a long long come back from strtoll already saturated, so clamping
    // handles them too: 99999 read through readShort becomes 32767.
    out = std::clamp(value, low, high);
    p = end;
    return true;
}

bool readInt(const char*& p, int& out)
{
    long long value = 0;
    if (!readInteger(p, INT_MIN, INT_MAX, value))
    {
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

bool readShort(const char*& p, short& out)
{
    long long value = 0;
    if (!readInteger(p, SHRT_MIN, SHRT_MAX, value))
    {
        return false;
    }
    out = static_cast<short>(value);
    return true;
}

bool readFloat(const char*& p, float& out)
{
    if (!p)
    {
        return false;
    }
    // strtof also accepts words such as inf and nan, and gives infinity for 1e999. These count as
    // read, with the value 0 and p past the text.
    char* end = nullptr;
    const float value = std::strtof(p, &end);
    if (end == p)
    {
        return false;
    }
    // Rectangles feed layout arithmetic that converts to integers: nothing infinite gets there.
    out = std::isfinite(value) ? value : 0.0f;
    p = end;
    return true;
}

// Assembles a little-endian value byte by byte, so p needs no alignment; four bytes must be
// readable. The bytes 78 56 34 12 give 0x12345678.
uint32_t readU32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t readU16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

int16_t readS16(const unsigned char* p)
{
    return static_cast<int16_t>(readU16(p));
}

// The widening cast must come before the shift, since shifting a 32-bit value by 32 is undefined.
// Order counts: the pair (65, 86) and the pair (86, 65) have different keys.
uint64_t kerningKey(uint32_t first, uint32_t second)
{
    return static_cast<uint64_t>(first) << 32 | second;
}
} // namespace

// Looks in the cache first and parses on a miss. Failures are not cached, so a file that could not
// be parsed is tried again on the next request.
BMFontConfiguration* loadBMFontConfiguration(const std::string& fntFile)
{
    if (!s_configurations)
    {
        s_configurations = new RefMap<BMFontConfiguration*>();
    }
    BMFontConfiguration* configuration = s_configurations->at(fntFile);
    if (!configuration)
    {
        configuration = BMFontConfiguration::create(fntFile);
        if (configuration)
        {
            s_configurations->insert(fntFile, configuration);
        }
    }
    return configuration;
}

BMFontConfiguration* BMFontConfiguration::create(const std::string& fntFile)
{
    auto* configuration = new (std::nothrow) BMFontConfiguration();
    if (configuration && configuration->loadFromFile(fntFile))
    {
        configuration->autorelease();
        return configuration;
    }
    delete configuration;
    return nullptr;
}

BMFontConfiguration::~BMFontConfiguration() = default;

// Success means that a set came back, even an empty one. A description without characters thus
// loads, and FontFNT::createFontAtlas turns it down later.
bool BMFontConfiguration::loadFromFile(const std::string& fntFile)
{
    _characterSet = parseConfigFile(fntFile);
    return _characterSet != nullptr;
}

std::string BMFontConfiguration::getDescription() const
{
    return formatString("<BMFontConfiguration = %u | Glyphs:%zu Kernings:%zu | Image = %s>", getObjectId(),
                        _fontDefDictionary.size(), _kerningDictionary.size(), _atlasName.c_str());
}

std::unique_ptr<std::set<unsigned int>> BMFontConfiguration::parseConfigFile(const std::string& controlFile)
{
    return parseConfigContents(FileUtils::getInstance()->getStringFromFile(controlFile), controlFile);
}

std::unique_ptr<std::set<unsigned int>>
BMFontConfiguration::parseConfigContents(const std::string& contents, const std::string& controlFile)
{
    if (contents.empty())
    {
        return nullptr;
    }
    if (contents.size() >= 3 && std::memcmp(contents.data(), "BMF", 3) == 0)
    {
        return parseBinaryConfigFile(reinterpret_cast<const unsigned char*>(contents.data()), contents.size(),
                                     controlFile);
    }
    if (contents[0] == '\0')
    {
        return nullptr;
    }

    auto characterSet = std::make_unique<std::set<unsigned int>>();
    size_t start = 0;
    while (start < contents.size())
    {
        size_t end = contents.find('\n', start);
        // The last line counts too, newline or not.
        if (end == std::string::npos)
        {
            end = contents.size();
        }
        // Only the kept part is cut to the limit; start moves past the whole line, so the tail of
        // an overlong line is dropped and not taken for a new record.
        const std::string line = contents.substr(start, std::min(end - start, kMaxLineLength));
        start = end + 1;

        const char* text = line.c_str();
        if (std::strncmp(text, "info face", 9) == 0)
        {
            parseInfoArguments(text);
        }
        else if (std::strncmp(text, "common lineHeight", 17) == 0)
        {
            parseCommonArguments(text);
        }
        else if (std::strncmp(text, "page id", 7) == 0)
        {
            parseImageFileName(text, controlFile);
        }
        else if (std::strncmp(text, "chars c", 7) == 0)
        {
            // The count line: the records themselves say how many there are.
        }
        else if (std::strncmp(text, "char", 4) == 0)
        {
            // The "chars c" test has to stand before this one, because that line begins with
            // "char" too. A record without an id adds nothing to the set.
            unsigned int charID = 0;
            if (parseCharacterDefinition(text, charID))
            {
                characterSet->insert(charID);
            }
        }
        else if (std::strncmp(text, "kerning first", 13) == 0)
        {
            parseKerningEntry(text);
        }
    }
    return characterSet;
}

std::unique_ptr<std::set<unsigned int>>
BMFontConfiguration::parseBinaryConfigFile(const unsigned char* data, size_t size,
                                           const std::string& controlFile)
{
    auto characterSet = std::make_unique<std::set<unsigned int>>();
    // "BMF" and a version byte, then blocks of a type byte, a 32-bit size and the body. A block that
    // claims more bytes than the file holds is read as far as it goes.
    size_t position = 4;
    // Needs a full five-byte header to go on; fewer leftover bytes are ignored. Each turn moves at
    // least those five bytes forward, so empty blocks cannot stall the loop.
    while (position + 5 <= size)
    {
        const unsigned char type = data[position];
        const size_t claimed = readU32(data + position + 1);
        position += 5;
        const size_t length = std::min(claimed, size - position);
        const unsigned char* block = data + position;

        switch (type)
        {
        case 1:
            // Each field is read only when the block reaches that far: the size needs 2 bytes, the
            // padding bytes at 7 to 10 need 11. Shorter blocks leave the defaults.
            if (length >= 2)
            {
                _fontSize = readS16(block);
            }
            if (length >= 11)
            {
                _padding.top = block[7];
                _padding.right = block[8];
                _padding.bottom = block[9];
                _padding.left = block[10];
            }
            break;
        case 2:
            if (length >= 2)
            {
                _commonHeight = readU16(block);
            }
            break;
        case 3:
        {
            const char* name = reinterpret_cast<const char*>(block);
            // The name may lack its ending zero, so the search stops at the block's end. Names
            // after the first zero are not read: the atlas has one page.
            const size_t nameLength = strnlen(name, length);
            if (nameLength > 0)
            {
                _atlasName = FileUtils::getInstance()->fullPathFromRelativeFile(std::string(name, nameLength),
                                                                                controlFile);
            }
            break;
        }
        case 4:
            // Records are 20 bytes; a cut one at the end is skipped. With 50 bytes, i takes 0 and
            // 20, and the last 10 bytes are left alone.
            for (size_t i = 0; i + 20 <= length; i += 20)
            {
                const unsigned char* record = block + i;
                BMFontDef def;
                def.charID = readU32(record);
                def.rect =
                    Rect(readU16(record + 4), readU16(record + 6), readU16(record + 8), readU16(record + 10));
                def.xOffset = readS16(record + 12);
                def.yOffset = readS16(record + 14);
                def.xAdvance = readS16(record + 16);
                // A repeated id replaces the whole earlier definition, while the text form
                // overwrites just the fields its record holds.
                _fontDefDictionary[def.charID] = def;
                characterSet->insert(def.charID);
            }
            break;
        case 5:
            for (size_t i = 0; i + 10 <= length; i += 10)
            {
                const unsigned char* record = block + i;
                _kerningDictionary[kerningKey(readU32(record), readU32(record + 4))] = readS16(record + 8);
            }
            break;
        default:
            break;
        }
        position += length;
    }
    return characterSet;
}

void BMFontConfiguration::parseInfoArguments(const char* line)
{
    const char* p = valueAfter(line, "size=");
    readInt(p, _fontSize);

    p = valueAfter(line, "padding=");
    // Evaluation goes left to right and stops at the first missing number or comma, so
    // "padding=1,2" sets top 1 and right 2 and leaves bottom and left. If the line ends after a
    // number, *p is the string's final zero and p is not used again.
    if (readInt(p, _padding.top) && *p++ == ',' && readInt(p, _padding.right) && *p++ == ',' &&
        readInt(p, _padding.bottom) && *p++ == ',')
    {
        readInt(p, _padding.left);
    }
}

void BMFontConfiguration::parseCommonArguments(const char* line)
{
    const char* p = valueAfter(line, "lineHeight=");
    readInt(p, _commonHeight);
}

void BMFontConfiguration::parseImageFileName(const char* line, const std::string& fntFile)
{
    // Takes what stands between the first two quotes, or the rest of the line when the second is
    // missing. Without a quoted name the atlas name stays as it was.
    const char* open = std::strchr(line, '"');
    if (!open)
    {
        return;
    }
    ++open;
    const char* close = std::strchr(open, '"');
    size_t length = close ? static_cast<size_t>(close - open) : std::strlen(open);
    length = std::min(length, kMaxPageNameLength);
    if (length == 0)
    {
        return;
    }
    _atlasName = FileUtils::getInstance()->fullPathFromRelativeFile(std::string(open, length), fntFile);
}

bool BMFontConfiguration::parseCharacterDefinition(const char* line, unsigned int& charID)
{
    const char* p = valueAfter(line, "id=");
    long long id = 0;
    // The id is clamped, not rejected: -1 is stored as 0.
    if (!readInteger(p, 0, UINT32_MAX, id))
    {
        return false;
    }
    charID = static_cast<uint32_t>(id);
    // The entry is made before the other fields are read, so a record with just an id still counts
    // and leaves a definition with default values.
    BMFontDef& def = _fontDefDictionary[charID];
    def.charID = charID;
    // Each key is looked for after the previous value, so the keys must come in this order; the
    // fields after a missing key keep what they had.
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
    // p is set to the key's value inside the call and then moved past the number by the reader.
    // For "x=10 y=20 width=8" with no height, x, y and width are stored, and the offsets and
    // advance stay.
    if (!readFloat(p = valueAfter(p, "x="), x))
    {
        return true;
    }
    def.rect.origin.x = x;
    if (!readFloat(p = valueAfter(p, "y="), y))
    {
        return true;
    }
    def.rect.origin.y = y;
    if (!readFloat(p = valueAfter(p, "width="), w))
    {
        return true;
    }
    def.rect.size.width = w;
    if (!readFloat(p = valueAfter(p, "height="), h))
    {
        return true;
    }
    def.rect.size.height = h;
    if (readShort(p = valueAfter(p, "xoffset="), def.xOffset) &&
        readShort(p = valueAfter(p, "yoffset="), def.yOffset))
    {
        readShort(p = valueAfter(p, "xadvance="), def.xAdvance);
    }
    return true;
}

void BMFontConfiguration::parseKerningEntry(const char* line)
{
    const char* p = valueAfter(line, "first=");
    int first = 0;
    int second = 0;
    int amount = 0;
    if (readInt(p, first) && readInt(p = valueAfter(p, "second="), second) &&
        readInt(p = valueAfter(p, "amount="), amount))
    {
        _kerningDictionary[kerningKey(static_cast<uint32_t>(first), static_cast<uint32_t>(second))] = amount;
    }
}

FontFNT* FontFNT::create(const std::string& fntFilePath, const Vec2& imageOffset)
{
    BMFontConfiguration* configuration = loadBMFontConfiguration(fntFilePath);
    if (!configuration)
    {
        return nullptr;
    }
    // The sheet is loaded up front so that a font is not made for a missing image. The pointer is
    // not kept; createFontAtlas asks the cache again.
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(configuration->getAtlasName());
    if (!texture)
    {
        return nullptr;
    }
    auto* font = new (std::nothrow) FontFNT(configuration, imageOffset);
    if (!font)
    {
        return nullptr;
    }
    font->autorelease();
    return font;
}

// Converts the offset from pixels to points: (10, 4) at a content scale of 2 is kept as (5, 2).
// The font size starts at the file's own.
FontFNT::FontFNT(BMFontConfiguration* config, const Vec2& imageOffset)
    : _configuration(config), _imageOffset(imageOffset / Director::getInstance()->getContentScaleFactor()),
      _fontSize(static_cast<float>(config->_fontSize))
{
    // The font's own reference keeps the configuration usable after purgeCachedData has dropped
    // the cache; the destructor gives it back.
    _configuration->retain();
}

FontFNT::~FontFNT()
{
    _configuration->release();
}

void FontFNT::purgeCachedData()
{
    delete s_configurations;
    s_configurations = nullptr;
}

int FontFNT::getOriginalFontSize() const
{
    return _configuration->_fontSize;
}

int FontFNT::getHorizontalKerningForChars(char32_t firstChar, char32_t secondChar) const
{
    auto it = _configuration->_kerningDictionary.find(kerningKey(firstChar, secondChar));
    return it == _configuration->_kerningDictionary.end() ? 0 : it->second;
}

std::unique_ptr<int[]> FontFNT::getHorizontalKerningForTextUTF32(const std::u32string& text,
                                                                 int& outNumLetters) const
{
    outNumLetters = static_cast<int>(text.size());
    if (text.empty())
    {
        return nullptr;
    }
    // Zero-filled, and slot i is the adjustment between letters i - 1 and i. For three letters
    // slot 0 stays 0, slot 1 holds the first pair and slot 2 the second.
    std::unique_ptr<int[]> kernings(new (std::nothrow) int[text.size()]());
    if (!kernings)
    {
        return nullptr;
    }
    for (size_t i = 1; i < text.size(); ++i)
    {
        kernings[i] = getHorizontalKerningForChars(text[i - 1], text[i]);
    }
    return kernings;
}

FontAtlas* FontFNT::createFontAtlas()
{
    if (_configuration->_fontDefDictionary.empty() || !_configuration->getCharacterSet() ||
        _configuration->getCharacterSet()->empty() || _configuration->_commonHeight == 0)
    {
        return nullptr;
    }
    auto* atlas = new (std::nothrow) FontAtlas(this);
    if (!atlas)
    {
        return nullptr;
    }
    const float originalSize = static_cast<float>(_configuration->_fontSize);
    float factor = 1.0f;
    // A size of 0 in the file would divide by zero, so the factor then stays 1. With a file size
    // of 32, a set size of 48 and a common height of 40, the line height is 60.
    if (std::fabs(_fontSize - originalSize) >= FLT_EPSILON && originalSize != 0.0f)
    {
        factor = _fontSize / originalSize;
    }
    atlas->setLineHeight(static_cast<float>(_configuration->_commonHeight) * factor);

    const float scaleFactor = Director::getInstance()->getContentScaleFactor();
    for (const auto& [code, fontDef] : _configuration->_fontDefDictionary)
    {
        // Codes above the 16-bit range get no letter: 128512 is skipped.
        if (code > 65535)
        {
            continue;
        }
        // Sheet pixels become points, matching _imageOffset: x 20 at scale 2 plus an offset of 5
        // gives U 15. Offsets and advance are passed on as the file has them.
        const Rect rect(fontDef.rect.origin.x / scaleFactor, fontDef.rect.origin.y / scaleFactor,
                        fontDef.rect.size.width / scaleFactor, fontDef.rect.size.height / scaleFactor);
        FontLetterDefinition def;
        def.U = rect.origin.x + _imageOffset.x;
        def.V = rect.origin.y + _imageOffset.y;
        def.width = rect.size.width;
        def.height = rect.size.height;
        def.offsetX = fontDef.xOffset;
        def.offsetY = fontDef.yOffset;
        // The same slot number that addTexture gets below; the two must agree.
        def.textureID = 0;
        def.validDefinition = true;
        def.xAdvance = fontDef.xAdvance;
        atlas->addLetterDefinition(code, def);
    }

    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(_configuration->getAtlasName());
    if (!texture)
    {
        // Gives up the reference from new, as the half-built atlas is not returned.
        atlas->release();
        return nullptr;
    }
    atlas->addTexture(texture, 0);
    return atlas;
}
} // namespace kite
