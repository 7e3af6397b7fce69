// Engine facts and the GL capabilities gathered once a context exists, read with defaults.
#pragma once

#include "kite/core/base/Ref.h"
#include "kite/core/base/Value.h"

#include <optional>
#include <string>

namespace kite
{
class EventCustom;

class Configuration : public Ref
{
public:
    static Configuration* getInstance();
    static void destroyInstance();

    // Platform overrides, applied by the next gatherGPUInfo. The platform treats ETC1 and S3TC
    // as unsupported even where the driver reports them, so decoders take the device's paths.
    struct Overrides
    {
        bool maskETC1 = true;
        bool maskS3TC = true;
        // Tests replace what the driver reports.
        std::optional<std::string> extensions;
        std::optional<int> maxTextureSize;
        // Engine settings ("kite." keys) stored at creation, as a configuration file would give them.
        ValueMap values;
    };
    static void setOverrides(const Overrides& overrides);
    static const Overrides& getOverrides();

    void gatherGPUInfo();

    int getMaxTextureSize() const { return _maxTextureSize; }
    int getMaxModelviewStackDepth() const { return _maxModelviewStackDepth; }
    int getMaxTextureUnits() const { return _maxTextureUnits; }
    int getMaxSupportSamplesAllowed() const { return _maxSamplesAllowed; }
    bool supportsNPOT() const { return _supportsNPOT; }
    bool supportsPVRTC() const { return _supportsPVRTC; }
    bool supportsETC() const { return _supportsETC1; }
    bool supportsS3TC() const { return _supportsS3TC; }
    bool supportsATITC() const { return _supportsATITC; }
    bool supportsBGRA8888() const { return _supportsBGRA8888; }
    bool supportsDiscardFramebuffer() const { return _supportsDiscardFramebuffer; }
    bool supportsVertexArrayObject() const { return _supportsVAO; }
    bool supportsMapBuffer() const { return _supportsMapBuffer; }
    bool supportsOESDepth24() const { return _supportsOESDepth24; }
    bool supportsOESPackedDepthStencil() const { return _supportsOESPackedDepthStencil; }
    int getMaxDirectionalLights() const { return _maxDirLightInShader; }
    int getMaxPointLights() const { return _maxPointLightInShader; }
    int getMaxSpotLights() const { return _maxSpotLightInShader; }

    // Whether the name occurs in the extension text (a substring test, as the GL reports them).
    bool checkForGLExtension(const std::string& searchName) const;

    // The stored value, or the default when the key is absent.
    const Value& getValue(const std::string& key, const Value& defaultValue = Value::Null) const;

    std::string getInfo() const;

private:
    Configuration();
    ~Configuration() override;
    bool init();

    int _maxTextureSize = 0;
    int _maxModelviewStackDepth = 0;
    bool _supportsPVRTC = false;
    bool _supportsETC1 = false;
    bool _supportsS3TC = false;
    bool _supportsATITC = false;
    bool _supportsNPOT = false;
    bool _supportsBGRA8888 = false;
    bool _supportsDiscardFramebuffer = false;
    bool _supportsVAO = false;
    bool _supportsMapBuffer = false;
    bool _supportsOESDepth24 = false;
    bool _supportsOESPackedDepthStencil = false;
    int _maxSamplesAllowed = 0;
    int _maxTextureUnits = 0;
    const char* _glExtensions = nullptr;
    std::string _injectedExtensions;
    int _maxDirLightInShader = 1;
    int _maxPointLightInShader = 1;
    int _maxSpotLightInShader = 1;
    [[maybe_unused]] int _animate3DQuality = 1;
    ValueMap _valueDict;
    EventCustom* _loadedEvent = nullptr;
};
} // namespace kite
