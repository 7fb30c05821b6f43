// The host's selection numbers: the digit group of a radio that the host's
// keyboard tuning has selected, which a string element's highlight list
// lights. 0 is no selection and ends a highlight list.
#pragma once

#define SELECTION_NONE 0
#define SELECTION_STANDBY 1       // a standby frequency, both parts
#define SELECTION_COM1_WHOLE 4    // COM1's whole megahertz
#define SELECTION_COM1_FRACTION 5 // COM1's fraction
#define SELECTION_NAV1_WHOLE 6    // NAV1's whole megahertz
#define SELECTION_NAV1_FRACTION 7 // NAV1's fraction
#define SELECTION_ADF_HUNDREDS 19 // the ADF's thousands and hundreds
#define SELECTION_ADF_TENS 20     // the ADF's tens
#define SELECTION_ADF_UNITS 21    // the ADF's units
#define SELECTION_ADF_TENTHS 29   // the ADF's tenths
