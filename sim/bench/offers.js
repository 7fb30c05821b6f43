// The tables of what the page offers: the panel switches, selectors, sim values
// and selections it shows controls for. They are the page's only knowledge of
// the gauges; the placements, tokens and failure keys come from the host.

export const SWITCHES = [
  { name: 'SW_COM1_ON', label: 'COM1 power' },
  { name: 'SW_NAV1_ON', label: 'NAV1 power' },
  { name: 'SW_COM2_ON', label: 'COM2 power' },
  { name: 'SW_NAV2_ON', label: 'NAV2 power' },
  { name: 'SW_DME_ON', label: 'DME power' },
  { name: 'SW_DME_SWAP', label: 'DME on NAV2' },
  { name: 'SW_ADF_ON', label: 'ADF power' },
];

export const SELECTORS = [
  { name: 'SW_TRANS_POS', label: 'Transponder mode', positions: ['OFF', 'SBY', 'ON', 'ALT', 'TST'] },
];

// Tokens by the host's names (GET /api/panel lists them with their ids).
// kind: mhz (a COM or NAV frequency), adf (kHz over the two ADF tokens),
// squawk (four octal digits), number (a token's value as it is), choice (a
// token from a list), sim (a sim variable), sim_flag (a sim variable, 0 or 1).
export const VALUES = [
  { id: 'com1', label: 'COM1', unit: 'MHz', kind: 'mhz', token: 'COM1_FREQUENCY' },
  { id: 'com1-standby', label: 'COM1 standby', unit: 'MHz', kind: 'mhz', token: 'COM1_STANDBY_FREQUENCY' },
  { id: 'nav1', label: 'NAV1', unit: 'MHz', kind: 'mhz', token: 'NAV1_FREQUENCY' },
  { id: 'nav1-standby', label: 'NAV1 standby', unit: 'MHz', kind: 'mhz', token: 'NAV1_STANDBY_FREQUENCY' },
  { id: 'com2', label: 'COM2', unit: 'MHz', kind: 'mhz', token: 'COM2_FREQUENCY' },
  { id: 'nav2', label: 'NAV2', unit: 'MHz', kind: 'mhz', token: 'NAV2_FREQUENCY' },
  { id: 'adf', label: 'ADF', unit: 'kHz', kind: 'adf', tokens: ['ADF_FREQUENCY', 'ADF_EXTENDED_FREQUENCY'] },
  { id: 'squawk', label: 'Squawk', unit: '', kind: 'squawk', token: 'TRANSPONDER_CODE' },
  { id: 'dme1-distance', label: 'DME NAV1 distance', unit: 'NM', kind: 'number', token: 'NAV1_DME_DISTANCE' },
  { id: 'dme1-speed', label: 'DME NAV1 speed', unit: 'kt', kind: 'number', token: 'NAV1_DME_SPEED' },
  { id: 'dme2-distance', label: 'DME NAV2 distance', unit: 'NM', kind: 'number', token: 'NAV2_DME_DISTANCE' },
  { id: 'dme2-speed', label: 'DME NAV2 speed', unit: 'kt', kind: 'number', token: 'NAV2_DME_SPEED' },
  {
    id: 'marker',
    label: 'Marker',
    unit: '',
    kind: 'choice',
    token: 'MARKER_BEACON_STATE',
    choices: [
      [0, 'none'],
      [1, 'outer'],
      [2, 'middle'],
      [3, 'inner'],
    ],
  },
  { id: 'fuel-quantity', label: 'Fuel quantity', unit: '', kind: 'number', token: 'FUEL_QUANTITY' },
  { id: 'fuel-flow', label: 'Fuel flow', unit: '/h', kind: 'number', token: 'FUEL_FLOW' },
  {
    id: 'fuel-flow-display',
    label: 'Fuel flow display',
    unit: '×6',
    kind: 'number',
    token: 'FUEL_FLOW_DISPLAY',
  },
  { id: 'radio-knob', label: 'Digital unit knob', unit: '', kind: 'number', token: 'RADIO_KNOB_POSITION' },
  { id: 'gps-distance', label: 'GPS waypoint distance', unit: 'NM', kind: 'sim', name: 'GPS WP DISTANCE' },
  {
    id: 'gps-active',
    label: 'GPS waypoint active',
    unit: '',
    kind: 'sim_flag',
    name: 'GPS IS ACTIVE WAY POINT',
  },
  { id: 'gps-speed', label: 'GPS ground speed', unit: 'kt', kind: 'sim', name: 'GPS GROUND SPEED' },
];

export const SELECTIONS = [
  [0, 'none'],
  [1, '1: COM1/NAV1 standby'],
  [4, '4: COM1 MHz'],
  [5, '5: COM1 kHz'],
  [6, '6: NAV1 MHz'],
  [7, '7: NAV1 kHz'],
  [19, '19: ADF thousands, hundreds'],
  [20, '20: ADF tens'],
  [21, '21: ADF units'],
  [29, '29: ADF tenths'],
];
