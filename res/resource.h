#pragma once
// The ids of trelkin.dll's resources, for the resource script and the dialog code alike.
// Plain macros, as the resource compiler reads them.

// The options dialog's template.
#define IDD_OPTIONS 301

// Its controls.
#define IDC_SAMPLE_RATE 1001
#define IDC_MAX_TO_MIX 1002
#define IDC_MAX_TO_MIX_SPIN 1003
#define IDC_VOLUME 1004
#define IDC_VOLUME_SPIN 1005
#define IDC_QUALITY 1006
#define IDC_RUNTHROUGH 1007
#define IDC_LOOPED 1008
#define IDC_MONO 1009
#define IDC_EIGHT_BIT 1010
#define IDC_ABOUT 1011
#define IDC_SEPARATION 1012
#define IDC_SEPARATION_SPIN 1013
#define IDC_PLAY_COUNT 1014
#define IDC_PLAY_COUNT_SPIN 1015
#define IDC_FADE_OUT 1016
#define IDC_FADE_OUT_SPIN 1017

// The About box's strings.
#define IDS_ABOUT_CAPTION 401
#define IDS_ABOUT_TEXT 402
