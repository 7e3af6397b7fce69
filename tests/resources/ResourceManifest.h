// Every file and sprite frame of the game's bundle that the game's code names, with the pixel size the
// game draws each picture at on the 800 x 1280 design screen (content scale 2: a point is two pixels).
// The resource tests hold the committed set to this one list.
#pragma once

#include <string>
#include <vector>

namespace kite::test::resources
{
struct Picture
{
    std::string name;
    int width = 0; // pixels
    int height = 0;
};

// A sheet is "NAME.plist" with its texture "NAME.png", both under sprite_frames/.
struct Sheet
{
    std::string name;
    std::vector<Picture> frames;
};

struct Sound
{
    std::string file;
    double seconds = 0;
};

struct Font
{
    std::string file;
    std::string family;
    std::string style;
};

inline const std::vector<Sheet>& sheets()
{
    static const std::vector<Sheet> list = {
        {"splash-screen",
         {{"velloro.png", 960, 240},
          {"brain.png", 600, 480},
          {"big-gear.png", 168, 168},
          {"small-gear.png", 112, 112}}},
        {"game",
         {{"key_color.png", 140, 160},
          {"key_white.png", 140, 160},
          {"expose_a_letter.png", 480, 160},
          {"remove_letters.png", 480, 160},
          {"quick_solve.png", 480, 160},
          {"yac_coin.png", 128, 128},
          {"plus1.png", 200, 140},
          {"continue.png", 720, 200}}},
        {"nav",
         {{"coins_bar.png", 472, 112},
          {"xp_empty.png", 400, 56},
          {"xp_progress.png", 400, 56},
          {"xp.png", 140, 140},
          {"menu.png", 144, 144},
          {"back.png", 144, 144}}},
        {"menu",
         {{"menu_close.png", 144, 144},
          {"coin_bank.png", 128, 128}, // the coin-bank item's icon, the one frame the code leaves to the art
          {"more_apps.png", 128, 128},
          {"sound_on.png", 128, 128},
          {"sound_off.png", 128, 128},
          {"menu_help.png", 128, 128},
          {"invite_friends.png", 128, 128},
          {"share.png", 128, 128},
          {"daily_rewards.png", 128, 128},
          {"data_settings.png", 128, 128},
          {"menu_shadow.png", 48, 800}}},
        {"consent",
         {{"decline.png", 640, 180},
          {"rounded_accept.png", 640, 180},
          {"my_data.png", 920, 200},
          {"change_consent.png", 920, 200}}},
        {"tut",
         {{"tut_skip.png", 300, 120},
          {"tut_box.png", 120, 120},
          {"tut_next.png", 380, 150},
          {"arrow_right.png", 140, 140},
          {"arrow_left.png", 140, 140},
          {"arrow_down.png", 120, 140}}},
        {"daily_rewards",
         {{"coins_today.png", 300, 260},
          {"claim_button.png", 600, 190},
          {"day1.png", 224, 272},
          {"day2.png", 224, 272},
          {"day3.png", 224, 272},
          {"day4.png", 224, 272},
          {"day5.png", 224, 272},
          {"day_completed1.png", 224, 272},
          {"day_completed2.png", 224, 272},
          {"day_completed3.png", 224, 272},
          {"day_completed4.png", 224, 272},
          {"day_completed5.png", 224, 272}}},
    };
    return list;
}

// Loose images under textures/: the start scene's preloads, then the three loaded by file elsewhere.
inline const std::vector<Picture>& images()
{
    static const std::vector<Picture> list = {
        {"dialog_close.png", 160, 160},        {"dialog.png", 192, 192},
        {"emoji_placeholder.png", 1280, 600},  {"rate_button.png", 720, 200},
        {"star_fade.png", 180, 180},           {"star.png", 180, 180},
        {"expose_dialog.png", 640, 520},       {"remove_dialog.png", 640, 520},
        {"solve_dialog.png", 640, 520},        {"yac_text.png", 1200, 240},
        {"sunburst.png", 1200, 1200},          {"claim_coins_button.png", 640, 200},
        {"claim_coins.png", 600, 500},         {"use_coins.png", 1000, 200},
        {"watch_video_hint.png", 1000, 200},   {"message_popup_btn.png", 600, 180},
        {"message_popup_close.png", 192, 192}, {"message_popup_rect.png", 240, 240},
        {"completed_text.png", 1200, 560},     {"help_icon.png", 520, 520},
        {"send_email.png", 760, 200},
    };
    return list;
}

// Under sounds/. LettersAppear is only preloaded; the others are played.
inline const std::vector<Sound>& sounds()
{
    static const std::vector<Sound> list = {
        {"Correct.mp3", 1.0},
        {"LettersAppear.mp3", 0.55},
        {"Guess_Window_Appear.mp3", 0.35},
        {"Power_RemoveLetters.mp3", 0.6},
        {"Power_ExposeLetter.mp3", 0.75},
        {"Incorrect.mp3", 0.5},
        {"CoinFly.mp3", 0.45},
        {"Window_Disappear.mp3", 0.3},
        {"Letter_Add.mp3", 0.15},
        {"Letter_Remove.mp3", 0.15},
        {"Click.mp3", 0.07},
        {"SideBar_Close.mp3", 0.25},
        {"SideBar_Open.mp3", 0.25},
        {"Coin_Plus.mp3", 0.4},
    };
    return list;
}

// Under fonts/, saved unmodified under the names the game loads them by.
inline const std::vector<Font>& fonts()
{
    static const std::vector<Font> list = {
        {"MuseoSans1000.ttf", "Lato", "Black"},
        {"MuseoSans900.ttf", "Lato", "Heavy"},
        {"Roboto-Bold.ttf", "Roboto", "Bold"},
    };
    return list;
}

// Other files of the bundle, relative to its root.
inline const std::vector<std::string>& otherFiles()
{
    static const std::vector<std::string> list = {
        "levels.json",         "Info.plist",           "web/license.html",
        "web/ad_consent.html", "licenses/OFL-1.1.txt", "licenses/Apache-2.0.txt",
        "licenses/NOTICE.txt", "popup_icons/.gitkeep",
    };
    return list;
}
} // namespace kite::test::resources
