// The base of every game dialog: a full-window layer in its scene's dialog layer. In the standard
// presentation (mode 1) a nine-slice "dialog.png" panel pops in from scale 0 while the dialog layer
// darkens, the scene's input is off while the dialog is open, and after closing the scene gets its input
// back and the dialog removes itself. Dialogs also hear game event codes through their own listener.
#pragma once

#include "kite/core/math/Geometry.h"
#include "kite/scene/Layer.h"

#include <string>

class YGame;
class YScene;

class Overlay : public kite::Layer
{
public:
    // The standard presentation, the only one show and hide act in.
    static constexpr int kStandardMode = 1;
    // Layer heights below this shrink the panel, down to kMinimumPanelScale.
    static constexpr float kFullPanelHeight = 1350.0f;
    static constexpr float kMinimumPanelScale = 0.75f;
    // The dialog layer's opacity while a dialog is shown, and the seconds of its fades.
    static constexpr uint8_t kDimmedOpacity = 180;
    static constexpr float kFadeSeconds = 0.4f;

    // Pops the panel in, dims the scene and switches its input off; once only while shown.
    virtual void show();
    // Pops the panel out; after kFadeSeconds the scene's input is back, onClosed runs and the dialog goes.
    virtual void hide();
    // Runs after hiding, before the dialog is removed.
    virtual void onClosed();
    // Game event codes dispatched while the dialog is in the running scene.
    virtual void onGameEvent(const std::string& code);

    void onEnter() override;
    void onExit() override;

    int getMode() const { return mode; }
    bool isShown() const { return shown; }
    float getPanelScale() const { return panelScale; }
    // The panel (mode 1); its children are the dialog's content. Null before initDialog.
    kite::Node* getPanel() const { return panel; }
    YScene* getOwner() const { return owner; }

protected:
    Overlay();
    ~Overlay() override;

    // Puts the dialog in the scene's dialog layer in place of any dialog there.
    bool initWithScene(YScene* scene, int mode);
    // initWithScene in mode 1, then a width x height panel at the middle, at scale 0 until shown.
    bool initDialog(YScene* scene, int width, int height);
    // The end of every hide, in any presentation: the scene's input back on, then onClosed, then (when asked)
    // the dialog's removal. The dialog stays alive to the end of the step, since onClosed may open the next
    // dialog, which clears the dialog layer and with it this one.
    void finishHiding(bool remove);

    int mode = kStandardMode;
    float panelScale = 1.0f;
    bool shown = false;
    YScene* owner = nullptr;
    YGame* game = nullptr;
    kite::LayerColor* popupLayer = nullptr;
    kite::Size layerSize;
    kite::Size panelSize;
    kite::Node* panel = nullptr;
};
