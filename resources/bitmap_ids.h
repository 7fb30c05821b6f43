/* The module's bitmap identifiers, numbered once. The resource script, the
   gauges' element records and the artwork generator all name them from here;
   the resource compiler reads this file through its C preprocessor, so it
   holds #define lines and comments only. An element with several pictures
   names the first; the others follow it in order. */
#pragma once

/* Transponder */
#define BMP_TRANS_FACE 272
#define BMP_TRANS_DRUM 273
#define BMP_TRANS_DRUM_MASK 274
#define BMP_TRANS_REPLY_LAMP 275
#define BMP_TRANS_KNOB_OFF 277
#define BMP_TRANS_KNOB_SBY 278
#define BMP_TRANS_KNOB_ON 279
#define BMP_TRANS_KNOB_ALT 280
#define BMP_TRANS_KNOB_TST 281

/* Audio and marker panel */
#define BMP_AUDIO_FACE 282
#define BMP_AUDIO_LAMP_OUTER 283
#define BMP_AUDIO_LAMP_MIDDLE 284
#define BMP_AUDIO_LAMP_INNER 285

/* Digital COM/NAV unit */
#define BMP_DIGITAL_FACE 288
#define BMP_DIGITAL_KNOB_0 292
#define BMP_DIGITAL_KNOB_1 293

/* COM/NAV drum units */
#define BMP_DRUM_FACE 294
#define BMP_DRUM_DIGITS 305
#define BMP_DRUM_DIGITS_MASK 306
#define BMP_DRUM_TENS 310
#define BMP_DRUM_TENS_MASK 311

/* Fuel-flow computer */
#define BMP_FUEL_FACE 309
#define BMP_FUEL_LAMP_USD 320
#define BMP_FUEL_LAMP_REM 321
#define BMP_FUEL_LAMP_HM 322
#define BMP_FUEL_LAMP_REQ 323
#define BMP_FUEL_LAMP_RES 324
#define BMP_FUEL_BUTTON_UP 326
#define BMP_FUEL_BUTTON_DOWN 327

/* DME indicator */
#define BMP_DME_FACE 312
#define BMP_DME_SOURCE_NAV1 314
#define BMP_DME_SOURCE_NAV2 315
#define BMP_DME_POWER_OFF 316
#define BMP_DME_POWER_ON 317

/* ADF receiver */
#define BMP_ADF_FACE 330
