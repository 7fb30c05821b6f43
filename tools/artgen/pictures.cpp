#include "pictures.h"

#include "resources/bitmap_ids.h"

#include <cmath>
#include <string>

namespace artgen {

namespace {

using colours::kAmber;
using colours::kBlue;
using colours::kDimLegend;
using colours::kGreen;
using colours::kWhiteLamp;

const Rgb kDigit{242, 242, 236}; // drum figures

// ---------------------------------------------------------------------------
// Drum strips and masks. A strip is ten cells, cell 0 at the top, each
// showing its figure centred on black so that only the figure is drawn over
// the face; the mask is one cell of (1, 1, 1).

void digit_strip(Canvas& c, const Fonts& f, int cell, float cap) {
    for (int k = 0; k < 10; ++k)
        label(c, f.bold, std::to_string(k), c.width() / 2.0f, cell * (k + 0.5f), cap, kDigit);
}

// Cells "10" to "19": the fixed 1 and the digit each centred in a 51-pixel
// column at the right, spaced like the single-digit drums beside it.
void tens_strip(Canvas& c, const Fonts& f) {
    const float cell = 75, cap = 46;
    const float digit_x = c.width() - 25.5f, one_x = digit_x - 51;
    for (int k = 0; k < 10; ++k) {
        label(c, f.bold, "1", one_x, cell * (k + 0.5f), cap, kDigit);
        label(c, f.bold, std::to_string(k), digit_x, cell * (k + 0.5f), cap, kDigit);
    }
}

void mask(Canvas& c, const Fonts&) {
    c.clear({1, 1, 1});
}

void nothing(Canvas&, const Fonts&) {}

// ---------------------------------------------------------------------------
// Transponder (887 x 220): mode knob top left, reply lamp, four code windows
// with their selector knobs.

constexpr float kTransKnobX = 72, kTransKnobY = 86, kTransKnobR = 31;
constexpr float kReplyX = 232, kReplyY = 46, kReplyR = 20; // lamp picture sits at (194, 0)
const float kCodeDrumX[4]  = {335, 478, 624, 771};
constexpr float kCodeDrumY = 40, kCodeDrumW = 27, kCodeDrumH = 36;
const char* const kModeNames[5] = {"OFF", "SBY", "ON", "ALT", "TST"};

float mode_angle(int position) {
    return -66.0f + 33.0f * position;
}

void trans_face(Canvas& c, const Fonts& f) {
    panel(c, BMP_TRANS_FACE);
    corner_screws(c, 14, 5.5f);

    // Mode knob seat, scale ticks and the five position legends.
    socket(c, circle(kTransKnobX, kTransKnobY, kTransKnobR), 3);
    for (int v = 0; v < 5; ++v) {
        float x0 = kTransKnobX, y0 = kTransKnobY - kTransKnobR - 5, x1 = x0, y1 = y0 - 5;
        rotate_point(kTransKnobX, kTransKnobY, mode_angle(v), x0, y0);
        rotate_point(kTransKnobX, kTransKnobY, mode_angle(v), x1, y1);
        fill(c, capsule(x0, y0, x1, y1, 1), colours::kLegend);
        // Legends stand clear of the ticks: the further round, the more their width counts.
        const float cap = 9, half = f.bold.width(kModeNames[v], cap) / 2;
        const float a  = mode_angle(v) * 3.14159265f / 180.0f;
        const float r  = kTransKnobR + 14 + half * std::fabs(std::sin(a)) + cap / 2 * std::cos(a);
        const float lx = kTransKnobX + r * std::sin(a), ly = kTransKnobY - r * std::cos(a);
        legend(c, f.bold, kModeNames[v], lx, ly, cap);
    }
    legend(c, f.bold, "MODE", kTransKnobX, 146, 8, Align::Center, kDimLegend);

    // Reply lamp, dark.
    socket(c, circle(kReplyX, kReplyY, kReplyR), 3);
    lamp(c, f, circle(kReplyX, kReplyY, kReplyR), kReplyX, kReplyY, kAmber, false, "", 0);
    legend(c, f.bold, "REPLY", kReplyX, 84, 9);

    // Code windows, one per drum, each with its selector knob below.
    fill(c, rect(310, 24, 826, 100, 6), grey(36));
    bevel(c, rect(310, 24, 826, 100, 6), 3, colours::kLight, colours::kShade, 0.35f, false);
    for (int i = 0; i < 4; ++i) {
        const float x = kCodeDrumX[i];
        window(c, x - 5, kCodeDrumY - 5, x + kCodeDrumW + 5, kCodeDrumY + kCodeDrumH + 5, 5, 3);
        const float kx = x + kCodeDrumW / 2;
        socket(c, circle(kx, 150, 24), 3);
        knob(c, kx, 150, 24, 20.0f + 50.0f * i);
    }
    legend(c, f.bold, "CODE", 568, 88, 9, Align::Center, kDimLegend);

    push_button(c, f, 836, 130, 872, 166, "IDT", false, 9);
    legend(c, f.regular, "TRANSPONDER", 568, 200, 9, Align::Center, kDimLegend);
}

void trans_reply_lamp(Canvas& c, const Fonts& f) {
    const float x = kReplyX - 194, y = kReplyY;
    lamp(c, f, circle(x, y, kReplyR), x, y, kAmber, true, "", 0);
}

void trans_knob(Canvas& c, int position) {
    bar_knob(c, kTransKnobX, kTransKnobY, kTransKnobR, mode_angle(position));
}

// ---------------------------------------------------------------------------
// DME indicator (600 x 134): one window for speed and distance, the source
// and power switch seats (their pictures are empty, the switches belong to
// other parts of the panel), and legends.

// A toggle switch seen end-on in its recessed plate; the lever shows as a
// round tip, which reads right in either position.
void switch_seat(Canvas& c, const Shape& plate) {
    socket(c, plate, 3);
    fill(c, offset(plate, -2), grey(30));
    const float cx = (plate.x0 + plate.x1) / 2, cy = (plate.y0 + plate.y1) / 2;
    fill(c, circle(cx, cy, 9), grey(18));
    bevel(c, circle(cx, cy, 9), 2, colours::kLight, colours::kShade, 0.5f, true);
    shadow(c, circle(cx, cy, 5), 1.5f, 2, 2, colours::kShade, 0.8f);
    fill(c, circle(cx, cy, 5), [=](float x, float y) { return grey(150 + 70 * ((cx - x) + (cy - y)) / 10); });
}

void dme_face(Canvas& c, const Fonts& f) {
    panel(c, BMP_DME_FACE);
    corner_screws(c, 12, 4.5f);
    window(c, 14, 18, 300, 66, 6, 4);
    fill(c, rect(147, 24, 148, 60), grey(22)); // between the two readouts
    legend(c, f.bold, "KT", 83, 84, 10);
    legend(c, f.bold, "NM", 222, 84, 10);

    switch_seat(c, rect(376, 33, 438, 67, 4));
    legend(c, f.bold, "NAV 1", 368, 50, 9, Align::Right);
    legend(c, f.bold, "NAV 2", 446, 50, 9, Align::Left);

    switch_seat(c, rect(365, 77, 427, 106, 4));
    legend(c, f.bold, "PWR", 357, 91, 9, Align::Right);

    legend(c, f.bold, "DME", 550, 67, 18);
}

// ---------------------------------------------------------------------------
// Audio and marker panel (719 x 162): marker lamps O M I at the top left, the
// marker sensitivity knob, eight speaker/phone selectors and the microphone
// selector.

const float kMarkerX[3]             = {0, 45, 91}; // lamps within the 125 x 34 row at (47, 17)
const char* const kMarkerLetters[3] = {"O", "M", "I"};
const Rgb kMarkerHues[3]            = {kBlue, kAmber, kWhiteLamp};

Shape marker_lens(int i, float ox, float oy) {
    return rect(ox + kMarkerX[i], oy, ox + kMarkerX[i] + 34, oy + 34, 5);
}

void audio_face(Canvas& c, const Fonts& f) {
    panel(c, BMP_AUDIO_FACE);
    corner_screws(c, 12, 5);

    fill(c, rect(38, 9, 181, 59, 5), grey(24));
    bevel(c, rect(38, 9, 181, 59, 5), 3, colours::kLight, colours::kShade, 0.5f, false);
    for (int i = 0; i < 3; ++i)
        lamp(c, f, marker_lens(i, 47, 17), 47 + kMarkerX[i] + 17, 34, kMarkerHues[i], false,
             kMarkerLetters[i], 14);
    legend(c, f.bold, "MARKER", 109.5f, 70, 8, Align::Center, kDimLegend);

    // Marker sensitivity knob.
    const float mx = 110, my = 122;
    socket(c, circle(mx, my, 17), 2.5f);
    bar_knob(c, mx, my, 17, 0);
    const char* const sens[3] = {"HIGH", "LOW", "TEST"};
    for (int i = 0; i < 3; ++i) {
        float lx = mx, ly = my - 34;
        rotate_point(mx, my, -70.0f + 70.0f * i, lx, ly);
        legend(c, f.regular, sens[i], lx, ly, 8);
    }

    // Speaker/phone selectors: a row of toggles, all up (speaker).
    const char* const sources[8] = {"COM 1", "COM 2", "COM 3", "NAV 1", "NAV 2", "ADF", "DME", "MKR"};
    fill(c, rect(200, 14, 566, 132, 6), grey(38));
    bevel(c, rect(200, 14, 566, 132, 6), 3, colours::kLight, colours::kShade, 0.35f, false);
    legend(c, f.regular, "SPKR", 212, 52, 8, Align::Left, kDimLegend);
    legend(c, f.regular, "PHONE", 212, 110, 8, Align::Left, kDimLegend);
    for (int i = 0; i < 8; ++i) {
        const float x = 268 + 40.5f * i;
        legend(c, f.regular, sources[i], x, 28, 8);
        socket(c, circle(x, 82, 8), 2);
        fill(c, circle(x, 82, 8),
             [=](float px, float py) { return grey(70 + 40 * ((x - px) + (82 - py)) / 16); });
        const Shape bat = capsule(x, 80, x, 54, 4);
        shadow(c, bat, 1.5f, 2, 2, colours::kShade, 0.7f);
        fill(c, bat, [=](float px, float) { return grey(150 + 60 * (x - px) / 4); });
        fill(c, circle(x, 55, 4.6f),
             [=](float px, float py) { return grey(170 + 60 * ((x - px) + (55 - py)) / 9); });
    }
    legend(c, f.regular, "AUDIO", 383, 148, 8, Align::Center, kDimLegend);

    // Microphone selector.
    const float sx = 650, sy = 84;
    socket(c, circle(sx, sy, 30), 3);
    bar_knob(c, sx, sy, 30, 0);
    const char* const mics[3] = {"1", "2", "3"};
    for (int i = 0; i < 3; ++i) {
        float lx = sx, ly = sy - 45;
        rotate_point(sx, sy, -45.0f + 45.0f * i, lx, ly);
        legend(c, f.bold, mics[i], lx, ly, 10);
    }
    legend(c, f.bold, "MIC", sx, 134, 9);
}

void audio_lamp(Canvas& c, const Fonts& f, int lit) {
    lamp(c, f, marker_lens(lit, 0, 0), kMarkerX[lit] + 17, 17, kMarkerHues[lit], true, kMarkerLetters[lit],
         14);
}

// ---------------------------------------------------------------------------
// Digital COM/NAV unit (1050 x 345): COM and NAV windows, each with an active
// and a standby readout position, and the controls below.

const float kReadoutX[4]  = {35, 265, 570, 800};
constexpr float kReadoutY = 35, kReadoutW = 180, kReadoutH = 50;

// Two arrows pointing apart, the transfer symbol.
void transfer_arrows(Canvas& c, float cx, float cy, Rgb colour) {
    fill(c, capsule(cx - 12, cy - 4, cx + 8, cy - 4, 1.3f), colour);
    fill(c, polygon({cx + 14, cy - 4, cx + 7, cy - 8.5f, cx + 7, cy + 0.5f}), colour);
    fill(c, capsule(cx - 8, cy + 4, cx + 12, cy + 4, 1.3f), colour);
    fill(c, polygon({cx - 14, cy + 4, cx - 7, cy - 0.5f, cx - 7, cy + 8.5f}), colour);
}

void radio_controls(Canvas& c, const Fonts& f, float ox, const std::string& unit, const std::string& pull) {
    legend(c, f.bold, unit, ox + 218, 148, 15);
    // Volume and power knob.
    socket(c, circle(ox + 80, 252, 38), 3);
    knob(c, ox + 80, 252, 38, -35);
    legend(c, f.bold, "OFF", ox + 38, 198, 8);
    legend(c, f.bold, "VOL", ox + 122, 198, 8);
    legend(c, f.regular, pull, ox + 80, 310, 8, Align::Center, kDimLegend);
    // Transfer button.
    socket(c, rect(ox + 186, 232, ox + 250, 268, 4), 3);
    push_button(c, f, ox + 186, 232, ox + 250, 268, "", false);
    transfer_arrows(c, ox + 218, 250, colours::kLegend);
    // Frequency knobs.
    socket(c, circle(ox + 360, 252, 52), 3);
    concentric_knob(c, ox + 360, 252, 52, 32, 25);
    legend(c, f.regular, "MHz", ox + 304, 318, 8, Align::Center, kDimLegend);
    legend(c, f.regular, "kHz", ox + 416, 318, 8, Align::Center, kDimLegend);
}

void digital_face(Canvas& c, const Fonts& f) {
    panel(c, BMP_DIGITAL_FACE);
    corner_screws(c, 16, 6);
    window(c, 22, 23, 458, 124, 7, 5);
    window(c, 557, 23, 992, 124, 7, 5);
    const char* const names[4] = {"USE", "STBY", "USE", "STBY"};
    for (int i = 0; i < 4; ++i)
        legend(c, f.bold, names[i], kReadoutX[i] + kReadoutW / 2, kReadoutY + kReadoutH + 16, 9,
               Align::Center, {70, 70, 68});
    // Seat of the small mode knob in the COM window.
    fill(c, circle(259, 101, 12.5f), grey(40));
    bevel(c, circle(259, 101, 12.5f), 2, grey(120), colours::kShade, 0.7f, false);

    fill(c, rect(506, 18, 509, 327), grey(22));
    fill(c, rect(509, 18, 510, 327), grey(80), 0.6f);
    radio_controls(c, f, 20, "COM", "PULL SQ");
    radio_controls(c, f, 555, "NAV", "PULL ID");
}

void digital_knob(Canvas& c, int position) {
    knob(c, 11, 11, 9, position == 0 ? -45.0f : 45.0f, true, 45);
}

// ---------------------------------------------------------------------------
// COM/NAV drum units (879 x 358): a COM unit on the left, a NAV unit on the
// right, each with four drum windows and a painted decimal point.

struct Drum {
    float x, width;
};
const Drum kComDrums[4] = {{41, 120}, {161, 51}, {234, 51}, {285, 51}};
const Drum kNavDrums[4] = {{482, 120}, {602, 51}, {676, 51}, {727, 51}};
constexpr float kDrumY = 52, kDrumH = 75;

void drum_unit(Canvas& c, const Fonts& f, const Drum* drums, const std::string& name, float ox) {
    const float x0 = drums[0].x - 9, x1 = drums[3].x + drums[3].width + 9;
    legend(c, f.bold, name, (x0 + x1) / 2, 22, 13);
    window(c, x0, kDrumY - 9, x1, kDrumY + kDrumH + 9, 7, 5);
    // Drum wheels behind the glass, darker towards their top and bottom.
    for (int i = 0; i < 4; ++i) {
        const Drum d = drums[i];
        fill(c, rect(d.x + 1, kDrumY, d.x + d.width - 1, kDrumY + kDrumH), [](float, float y) {
            const float t = (y - kDrumY) / kDrumH - 0.5f;
            return grey(19 - 44 * t * t);
        });
    }
    // Decimal point in the gap between the units and the tenths drum.
    const float px = (drums[1].x + drums[1].width + drums[2].x) / 2;
    fill(c, circle(px, kDrumY + 56.5f, 4.5f), kDigit);

    socket(c, circle(ox + 80, 262, 40), 3);
    knob(c, ox + 80, 262, 40, -30);
    legend(c, f.bold, "OFF", ox + 36, 206, 8);
    legend(c, f.bold, "VOL", ox + 124, 206, 8);
    socket(c, circle(ox + 330, 262, 56), 3);
    concentric_knob(c, ox + 330, 262, 56, 35, 40);
    legend(c, f.regular, "MHz", ox + 270, 334, 8, Align::Center, kDimLegend);
    legend(c, f.regular, "kHz", ox + 390, 334, 8, Align::Center, kDimLegend);
}

void drum_face(Canvas& c, const Fonts& f) {
    panel(c, BMP_DRUM_FACE);
    corner_screws(c, 16, 6);
    fill(c, rect(438, 14, 441, 344), grey(22));
    fill(c, rect(441, 14, 442, 344), grey(80), 0.6f);
    drum_unit(c, f, kComDrums, "COM", 0);
    drum_unit(c, f, kNavDrums, "NAV", 441);
}

// ---------------------------------------------------------------------------
// Fuel-flow computer (409 x 409): flow and function displays, the row of five
// function lamps, STEP and AUTO button seats.

const char* const kFunctionNames[5] = {"USD", "REM", "H.M.", "REQ", "RES"};
constexpr float kLampRowX = 94, kLampRowY = 261;

Shape function_lens(int k, float ox, float oy) {
    return rect(ox + 45 * k, oy, ox + 45 * k + 36, oy + 35, 4);
}

void fuel_face(Canvas& c, const Fonts& f) {
    panel(c, BMP_FUEL_FACE, 7);
    corner_screws(c, 20, 6.5f);
    legend(c, f.bold, "FUEL COMPUTER", 204.5f, 42, 12);

    window(c, 90, 76, 314, 236, 7, 5);
    fill(c, rect(96, 159, 308, 160), grey(24)); // between the two displays
    legend(c, f.bold, "FLOW", 117, 120, 8, Align::Center, {78, 78, 76});

    for (int k = 0; k < 5; ++k)
        legend(c, f.bold, kFunctionNames[k], kLampRowX + 45 * k + 18, 251, 8);
    fill(c, rect(89, 257, 315, 300, 4), grey(22));
    bevel(c, rect(89, 257, 315, 300, 4), 3, colours::kLight, colours::kShade, 0.5f, false);
    for (int k = 0; k < 5; ++k)
        lamp(c, f, function_lens(k, kLampRowX, kLampRowY), kLampRowX + 45 * k + 18, kLampRowY + 17.5f, kGreen,
             false, "", 0);

    const float button_x[2]    = {100, 245};
    const char* const names[2] = {"STEP", "AUTO"};
    for (int i = 0; i < 2; ++i) {
        socket(c, rect(button_x[i], 328, button_x[i] + 61, 358, 3), 3);
        legend(c, f.bold, names[i], button_x[i] + 30.5f, 372, 10);
    }
}

void fuel_lamp(Canvas& c, const Fonts& f, int lit) {
    lamp(c, f, function_lens(lit, 0, 0), 45 * lit + 18, 17.5f, kGreen, true, "", 0);
}

void fuel_button(Canvas& c, const Fonts& f, bool pressed) {
    push_button(c, f, 0.5f, 0.5f, 60.5f, pressed ? 29.5f : 28, "", pressed);
}

// ---------------------------------------------------------------------------
// ADF receiver (600 x 149): power knob, the display window with its USE and
// STBY/TIMER halves, five push buttons and the concentric tuning knob.

void adf_face(Canvas& c, const Fonts& f) {
    panel(c, BMP_ADF_FACE);
    corner_screws(c, 11, 4.5f);

    legend(c, f.bold, "ADF", 56, 26, 13);
    socket(c, circle(56, 86, 25), 3);
    knob(c, 56, 86, 25, -40);
    legend(c, f.bold, "OFF", 25, 54, 7);
    legend(c, f.bold, "VOL", 87, 54, 7);

    window(c, 108, 14, 372, 72, 6, 4);
    fill(c, rect(240, 20, 241, 66), grey(22)); // between the USE and STBY/TIMER halves
    legend(c, f.bold, "USE", 174, 88, 9);
    legend(c, f.bold, "STBY/TIMER", 306, 88, 9);

    const char* const buttons[5] = {"ANT", "ADF", "BFO", "FRQ", "TMR"};
    for (int i = 0; i < 5; ++i) {
        const float x = 108 + 55.0f * i;
        socket(c, rect(x, 104, x + 44, 130, 3), 2.5f);
        push_button(c, f, x, 104, x + 44, 130, buttons[i], false, 8);
    }

    socket(c, circle(482, 78, 50), 3);
    concentric_knob(c, 482, 78, 50, 31, 30);
    legend(c, f.regular, "TUNE", 565, 78, 8, Align::Center, kDimLegend);
}

std::vector<Picture> build() {
    std::vector<Picture> p;
    auto add = [&p](int id, int w, int h, int bits, std::function<void(Canvas&, const Fonts&)> paint) {
        p.push_back({id, w, h, bits, std::move(paint)});
    };
    add(BMP_TRANS_FACE, 887, 220, 8, trans_face);
    add(BMP_TRANS_DRUM, 27, 360, 8, [](Canvas& c, const Fonts& f) { digit_strip(c, f, 36, 22); });
    add(BMP_TRANS_DRUM_MASK, 27, 36, 8, mask);
    add(BMP_TRANS_REPLY_LAMP, 76, 103, 8, trans_reply_lamp);
    for (int v = 0; v < 5; ++v)
        add(BMP_TRANS_KNOB_OFF + v, 133, 148, 8, [v](Canvas& c, const Fonts&) { trans_knob(c, v); });
    add(BMP_AUDIO_FACE, 719, 162, 8, audio_face);
    for (int i = 0; i < 3; ++i)
        add(BMP_AUDIO_LAMP_OUTER + i, 125, 34, 8, [i](Canvas& c, const Fonts& f) { audio_lamp(c, f, i); });
    add(BMP_DIGITAL_FACE, 1050, 345, 8, digital_face);
    for (int v = 0; v < 2; ++v)
        add(BMP_DIGITAL_KNOB_0 + v, 22, 22, 8, [v](Canvas& c, const Fonts&) { digital_knob(c, v); });
    add(BMP_DRUM_FACE, 879, 358, 8, drum_face);
    add(BMP_DRUM_DIGITS, 51, 750, 24, [](Canvas& c, const Fonts& f) { digit_strip(c, f, 75, 46); });
    add(BMP_DRUM_DIGITS_MASK, 51, 75, 8, mask);
    add(BMP_FUEL_FACE, 409, 409, 8, fuel_face);
    add(BMP_DRUM_TENS, 120, 750, 24, tens_strip);
    add(BMP_DRUM_TENS_MASK, 120, 75, 8, mask);
    add(BMP_DME_FACE, 600, 134, 8, dme_face);
    add(BMP_DME_SOURCE_NAV1, 62, 34, 8, nothing);
    add(BMP_DME_SOURCE_NAV2, 62, 34, 8, nothing);
    add(BMP_DME_POWER_OFF, 62, 29, 8, nothing);
    add(BMP_DME_POWER_ON, 62, 29, 8, nothing);
    for (int k = 0; k < 5; ++k)
        add(BMP_FUEL_LAMP_USD + k, 216, 35, 8, [k](Canvas& c, const Fonts& f) { fuel_lamp(c, f, k); });
    add(BMP_FUEL_BUTTON_UP, 61, 30, 8, [](Canvas& c, const Fonts& f) { fuel_button(c, f, false); });
    add(BMP_FUEL_BUTTON_DOWN, 61, 30, 8, [](Canvas& c, const Fonts& f) { fuel_button(c, f, true); });
    add(BMP_ADF_FACE, 600, 149, 8, adf_face);
    return p;
}

} // namespace

const std::vector<Picture>& catalogue() {
    static const std::vector<Picture> p = build();
    return p;
}

} // namespace artgen
