/*
 * Holds the fixed table of Windows locale identifiers with their ICU locale, English name and
 * three-letter abbreviation, plus the table of extra sort orders. Callers reach both only through
 * begin/end pointer pairs, so either table can be scanned with standard algorithms.
 * LocaleOfCodePage chooses a default locale from an ANSI code page with a switch, and every LCID
 * it returns is an entry of kLocales. The data is constexpr and lives in static storage, so the
 * returned pointers and strings stay valid for the whole program and need no freeing.
 */
#include "platform/locale_table.h"

#include <iterator>

namespace platform::internal {

namespace {

// The locales a Windows system commonly lists, by language identifier. Names use plain ASCII so
// that they survive every ANSI code page.
constexpr LocaleEntry kLocales[] = {
    // Arabic
    {0x0401, "ar_SA", "Arabic (Saudi Arabia)", "ARA"},
    {0x0801, "ar_IQ", "Arabic (Iraq)", "ARI"},
    {0x0C01, "ar_EG", "Arabic (Egypt)", "ARE"},
    {0x1001, "ar_LY", "Arabic (Libya)", "ARL"},
    {0x1401, "ar_DZ", "Arabic (Algeria)", "ARG"},
    {0x1801, "ar_MA", "Arabic (Morocco)", "ARM"},
    {0x1C01, "ar_TN", "Arabic (Tunisia)", "ART"},
    {0x2001, "ar_OM", "Arabic (Oman)", "ARO"},
    {0x2401, "ar_YE", "Arabic (Yemen)", "ARY"},
    {0x2801, "ar_SY", "Arabic (Syria)", "ARS"},
    {0x2C01, "ar_JO", "Arabic (Jordan)", "ARJ"},
    {0x3001, "ar_LB", "Arabic (Lebanon)", "ARB"},
    {0x3401, "ar_KW", "Arabic (Kuwait)", "ARK"},
    {0x3801, "ar_AE", "Arabic (U.A.E.)", "ARU"},
    {0x3C01, "ar_BH", "Arabic (Bahrain)", "ARH"},
    {0x4001, "ar_QA", "Arabic (Qatar)", "ARQ"},
    // Europe
    {0x0402, "bg_BG", "Bulgarian (Bulgaria)", "BGR"},
    {0x0403, "ca_ES", "Catalan (Catalan)", "CAT"},
    {0x0405, "cs_CZ", "Czech (Czech Republic)", "CSY"},
    {0x0406, "da_DK", "Danish (Denmark)", "DAN"},
    {0x0407, "de_DE", "German (Germany)", "DEU"},
    {0x0807, "de_CH", "German (Switzerland)", "DES"},
    {0x0C07, "de_AT", "German (Austria)", "DEA"},
    {0x1007, "de_LU", "German (Luxembourg)", "DEL"},
    {0x1407, "de_LI", "German (Liechtenstein)", "DEC"},
    {0x0408, "el_GR", "Greek (Greece)", "ELL"},
    {0x0409, "en_US", "English (United States)", "ENU"},
    {0x0809, "en_GB", "English (United Kingdom)", "ENG"},
    {0x0C09, "en_AU", "English (Australia)", "ENA"},
    {0x1009, "en_CA", "English (Canada)", "ENC"},
    {0x1409, "en_NZ", "English (New Zealand)", "ENZ"},
    {0x1809, "en_IE", "English (Ireland)", "ENI"},
    {0x1C09, "en_ZA", "English (South Africa)", "ENS"},
    {0x2009, "en_JM", "English (Jamaica)", "ENJ"},
    {0x2409, "en_029", "English (Caribbean)", "ENB"},
    {0x2809, "en_BZ", "English (Belize)", "ENL"},
    {0x2C09, "en_TT", "English (Trinidad and Tobago)", "ENT"},
    {0x3009, "en_ZW", "English (Zimbabwe)", "ENW"},
    {0x3409, "en_PH", "English (Republic of the Philippines)", "ENP"},
    {0x4009, "en_IN", "English (India)", "ENN"},
    {0x4409, "en_MY", "English (Malaysia)", "ENM"},
    {0x4809, "en_SG", "English (Singapore)", "ENE"},
    {0x040A, "es_ES@collation=traditional", "Spanish (Spain, Traditional Sort)", "ESP"},
    {0x080A, "es_MX", "Spanish (Mexico)", "ESM"},
    {0x0C0A, "es_ES", "Spanish (Spain, International Sort)", "ESN"},
    {0x100A, "es_GT", "Spanish (Guatemala)", "ESG"},
    {0x140A, "es_CR", "Spanish (Costa Rica)", "ESC"},
    {0x180A, "es_PA", "Spanish (Panama)", "ESA"},
    {0x1C0A, "es_DO", "Spanish (Dominican Republic)", "ESD"},
    {0x200A, "es_VE", "Spanish (Venezuela)", "ESV"},
    {0x240A, "es_CO", "Spanish (Colombia)", "ESO"},
    {0x280A, "es_PE", "Spanish (Peru)", "ESR"},
    {0x2C0A, "es_AR", "Spanish (Argentina)", "ESS"},
    {0x300A, "es_EC", "Spanish (Ecuador)", "ESF"},
    {0x340A, "es_CL", "Spanish (Chile)", "ESL"},
    {0x380A, "es_UY", "Spanish (Uruguay)", "ESY"},
    {0x3C0A, "es_PY", "Spanish (Paraguay)", "ESZ"},
    {0x400A, "es_BO", "Spanish (Bolivia)", "ESB"},
    {0x440A, "es_SV", "Spanish (El Salvador)", "ESE"},
    {0x480A, "es_HN", "Spanish (Honduras)", "ESH"},
    {0x4C0A, "es_NI", "Spanish (Nicaragua)", "ESI"},
    {0x500A, "es_PR", "Spanish (Puerto Rico)", "ESU"},
    {0x540A, "es_US", "Spanish (United States)", "EST"},
    {0x040B, "fi_FI", "Finnish (Finland)", "FIN"},
    {0x040C, "fr_FR", "French (France)", "FRA"},
    {0x080C, "fr_BE", "French (Belgium)", "FRB"},
    {0x0C0C, "fr_CA", "French (Canada)", "FRC"},
    {0x100C, "fr_CH", "French (Switzerland)", "FRS"},
    {0x140C, "fr_LU", "French (Luxembourg)", "FRL"},
    {0x180C, "fr_MC", "French (Principality of Monaco)", "FRM"},
    {0x040E, "hu_HU", "Hungarian (Hungary)", "HUN"},
    {0x040F, "is_IS", "Icelandic (Iceland)", "ISL"},
    {0x0410, "it_IT", "Italian (Italy)", "ITA"},
    {0x0810, "it_CH", "Italian (Switzerland)", "ITS"},
    {0x0413, "nl_NL", "Dutch (Netherlands)", "NLD"},
    {0x0813, "nl_BE", "Dutch (Belgium)", "NLB"},
    {0x0414, "nb_NO", "Norwegian, Bokmal (Norway)", "NOR"},
    {0x0814, "nn_NO", "Norwegian, Nynorsk (Norway)", "NON"},
    {0x0415, "pl_PL", "Polish (Poland)", "PLK"},
    {0x0416, "pt_BR", "Portuguese (Brazil)", "PTB"},
    {0x0816, "pt_PT", "Portuguese (Portugal)", "PTG"},
    {0x0417, "rm_CH", "Romansh (Switzerland)", "RMC"},
    {0x0418, "ro_RO", "Romanian (Romania)", "ROM"},
    {0x0419, "ru_RU", "Russian (Russia)", "RUS"},
    {0x041A, "hr_HR", "Croatian (Croatia)", "HRV"},
    {0x101A, "hr_BA", "Croatian (Latin, Bosnia and Herzegovina)", "HRB"},
    {0x081A, "sr_Latn_RS", "Serbian (Latin, Serbia)", "SRL"},
    {0x0C1A, "sr_Cyrl_RS", "Serbian (Cyrillic, Serbia)", "SRB"},
    {0x181A, "sr_Latn_BA", "Serbian (Latin, Bosnia and Herzegovina)", "SRS"},
    {0x1C1A, "sr_Cyrl_BA", "Serbian (Cyrillic, Bosnia and Herzegovina)", "SRN"},
    {0x141A, "bs_BA", "Bosnian (Latin, Bosnia and Herzegovina)", "BSB"},
    {0x201A, "bs_Cyrl_BA", "Bosnian (Cyrillic, Bosnia and Herzegovina)", "BSC"},
    {0x041B, "sk_SK", "Slovak (Slovakia)", "SKY"},
    {0x041C, "sq_AL", "Albanian (Albania)", "SQI"},
    {0x041D, "sv_SE", "Swedish (Sweden)", "SVE"},
    {0x081D, "sv_FI", "Swedish (Finland)", "SVF"},
    {0x041F, "tr_TR", "Turkish (Turkey)", "TRK"},
    {0x0422, "uk_UA", "Ukrainian (Ukraine)", "UKR"},
    {0x0423, "be_BY", "Belarusian (Belarus)", "BEL"},
    {0x0424, "sl_SI", "Slovenian (Slovenia)", "SLV"},
    {0x0425, "et_EE", "Estonian (Estonia)", "ETI"},
    {0x0426, "lv_LV", "Latvian (Latvia)", "LVI"},
    {0x0427, "lt_LT", "Lithuanian (Lithuania)", "LTH"},
    {0x042D, "eu_ES", "Basque (Basque)", "EUQ"},
    {0x042E, "hsb_DE", "Upper Sorbian (Germany)", "HSB"},
    {0x082E, "dsb_DE", "Lower Sorbian (Germany)", "DSB"},
    {0x042F, "mk_MK", "Macedonian (Former Yugoslav Republic of Macedonia)", "MKI"},
    {0x0438, "fo_FO", "Faroese (Faroe Islands)", "FOS"},
    {0x043A, "mt_MT", "Maltese (Malta)", "MLT"},
    {0x043B, "se_NO", "Sami, Northern (Norway)", "SME"},
    {0x083C, "ga_IE", "Irish (Ireland)", "IRE"},
    {0x0452, "cy_GB", "Welsh (United Kingdom)", "CYM"},
    {0x0456, "gl_ES", "Galician (Galician)", "GLC"},
    {0x0462, "fy_NL", "Frisian (Netherlands)", "FYN"},
    {0x046E, "lb_LU", "Luxembourgish (Luxembourg)", "LBX"},
    {0x047E, "br_FR", "Breton (France)", "BRE"},
    {0x0482, "oc_FR", "Occitan (France)", "OCI"},
    {0x0491, "gd_GB", "Scottish Gaelic (United Kingdom)", "GLA"},
    // East Asia
    {0x0404, "zh_TW", "Chinese (Traditional, Taiwan)", "CHT"},
    {0x0804, "zh_CN", "Chinese (Simplified, PRC)", "CHS"},
    {0x0C04, "zh_HK", "Chinese (Traditional, Hong Kong S.A.R.)", "ZHH"},
    {0x1004, "zh_SG", "Chinese (Simplified, Singapore)", "ZHI"},
    {0x1404, "zh_MO", "Chinese (Traditional, Macao S.A.R.)", "ZHM"},
    {0x0411, "ja_JP", "Japanese (Japan)", "JPN"},
    {0x0412, "ko_KR", "Korean (Korea)", "KOR"},
    {0x0450, "mn_MN", "Mongolian (Cyrillic, Mongolia)", "MON"},
    {0x0451, "bo_CN", "Tibetan (PRC)", "BOB"},
    {0x0478, "ii_CN", "Yi (PRC)", "III"},
    {0x0480, "ug_CN", "Uyghur (PRC)", "UIG"},
    // Middle East, Caucasus and Central Asia
    {0x040D, "he_IL", "Hebrew (Israel)", "HEB"},
    {0x0420, "ur_PK", "Urdu (Islamic Republic of Pakistan)", "URD"},
    {0x0429, "fa_IR", "Persian (Iran)", "FAR"},
    {0x042B, "hy_AM", "Armenian (Armenia)", "HYE"},
    {0x042C, "az_Latn_AZ", "Azeri (Latin, Azerbaijan)", "AZE"},
    {0x082C, "az_Cyrl_AZ", "Azeri (Cyrillic, Azerbaijan)", "AZC"},
    {0x0437, "ka_GE", "Georgian (Georgia)", "KAT"},
    {0x043F, "kk_KZ", "Kazakh (Kazakhstan)", "KKZ"},
    {0x0440, "ky_KG", "Kyrgyz (Kyrgyzstan)", "KYR"},
    {0x0442, "tk_TM", "Turkmen (Turkmenistan)", "TUK"},
    {0x0443, "uz_Latn_UZ", "Uzbek (Latin, Uzbekistan)", "UZB"},
    {0x0843, "uz_Cyrl_UZ", "Uzbek (Cyrillic, Uzbekistan)", "UZC"},
    {0x0444, "tt_RU", "Tatar (Russia)", "TTT"},
    {0x0428, "tg_Cyrl_TJ", "Tajik (Cyrillic, Tajikistan)", "TAJ"},
    {0x045A, "syr_SY", "Syriac (Syria)", "SYR"},
    {0x0463, "ps_AF", "Pashto (Afghanistan)", "PAS"},
    {0x048C, "fa_AF", "Dari (Afghanistan)", "PRS"},
    {0x0485, "sah_RU", "Yakut (Russia)", "SAH"},
    // South and South-East Asia
    {0x0439, "hi_IN", "Hindi (India)", "HIN"},
    {0x0445, "bn_IN", "Bengali (India)", "BNG"},
    {0x0845, "bn_BD", "Bengali (Bangladesh)", "BNB"},
    {0x0446, "pa_IN", "Punjabi (India)", "PAN"},
    {0x0447, "gu_IN", "Gujarati (India)", "GUJ"},
    {0x0448, "or_IN", "Oriya (India)", "ORI"},
    {0x0449, "ta_IN", "Tamil (India)", "TAM"},
    {0x044A, "te_IN", "Telugu (India)", "TEL"},
    {0x044B, "kn_IN", "Kannada (India)", "KDI"},
    {0x044C, "ml_IN", "Malayalam (India)", "MYM"},
    {0x044D, "as_IN", "Assamese (India)", "ASM"},
    {0x044E, "mr_IN", "Marathi (India)", "MAR"},
    {0x044F, "sa_IN", "Sanskrit (India)", "SAN"},
    {0x0457, "kok_IN", "Konkani (India)", "KNK"},
    {0x0461, "ne_NP", "Nepali (Nepal)", "NEP"},
    {0x045B, "si_LK", "Sinhala (Sri Lanka)", "SIN"},
    {0x0465, "dv_MV", "Divehi (Maldives)", "DIV"},
    {0x041E, "th_TH", "Thai (Thailand)", "THA"},
    {0x0421, "id_ID", "Indonesian (Indonesia)", "IND"},
    {0x042A, "vi_VN", "Vietnamese (Vietnam)", "VIT"},
    {0x043E, "ms_MY", "Malay (Malaysia)", "MSL"},
    {0x083E, "ms_BN", "Malay (Brunei Darussalam)", "MSB"},
    {0x0453, "km_KH", "Khmer (Cambodia)", "KHM"},
    {0x0454, "lo_LA", "Lao (Lao P.D.R.)", "LAO"},
    {0x0464, "fil_PH", "Filipino (Philippines)", "FPO"},
    // Africa and elsewhere
    {0x0432, "tn_ZA", "Setswana (South Africa)", "TSN"},
    {0x0434, "xh_ZA", "isiXhosa (South Africa)", "XHO"},
    {0x0435, "zu_ZA", "isiZulu (South Africa)", "ZUL"},
    {0x0436, "af_ZA", "Afrikaans (South Africa)", "AFK"},
    {0x0441, "sw_KE", "Kiswahili (Kenya)", "SWK"},
    {0x045E, "am_ET", "Amharic (Ethiopia)", "AMH"},
    {0x0468, "ha_NG", "Hausa (Latin, Nigeria)", "HAU"},
    {0x046A, "yo_NG", "Yoruba (Nigeria)", "YOR"},
    {0x046C, "nso_ZA", "Sesotho sa Leboa (South Africa)", "NSO"},
    {0x046F, "kl_GL", "Greenlandic (Greenland)", "KAL"},
    {0x0470, "ig_NG", "Igbo (Nigeria)", "IBO"},
    {0x0487, "rw_RW", "Kinyarwanda (Rwanda)", "KIN"},
    {0x0488, "wo_SN", "Wolof (Senegal)", "WOL"},
    {0x0475, "haw_US", "Hawaiian (United States)", "HAW"},
    {0x0481, "mi_NZ", "Maori (New Zealand)", "MRI"},
};

// Holds full LCIDs whose sort id is nonzero. For example, 0x10407 has sort id 1 in bits 16-19 and
// language part 0x0407, which kLocales lists as de_DE. Masking with 0xFFFF therefore gives back
// the plain table entry.
constexpr SortVariant kSortVariants[] = {
    {0x10407, "de_DE@collation=phonebook"},  // German phone book: ae, oe, ue for the umlauts
};

}  // namespace

// Start of the locale table. Entries are grouped by region, not sorted by LCID (0x0404 comes after
// 0x0491), so a lookup has to scan the whole range rather than use a binary search. Two entries
// share the base ICU id es_ES, told apart only by the collation keyword, so a match on icu_locale
// must compare the full string.
const LocaleEntry* LocaleTableBegin() { return std::begin(kLocales); }
// One past the last entry, to pair with LocaleTableBegin in loops and std::find_if.
const LocaleEntry* LocaleTableEnd() { return std::end(kLocales); }

// Gives one locale per code page, even where kLocales has several entries that could fit. Each
// value returned is the LCID of an entry in kLocales, so the result can always be looked up there.
uint32_t LocaleOfCodePage(int code_page) {
  switch (code_page) {
    // 0x0411 is the table's ja_JP entry.
    case 932: return 0x0411;
    // 0x0804 is the table's zh_CN entry, "Chinese (Simplified, PRC)".
    case 936: return 0x0804;
    case 949: return 0x0412;
    // 0x0404 is zh_TW, the Traditional Chinese entry.
    case 950: return 0x0404;
    case 874: return 0x041E;
    case 1250: return 0x0405;
    // 0x0419 is ru_RU; other entries of the table are never chosen for this page.
    case 1251: return 0x0419;
    case 1253: return 0x0408;
    case 1254: return 0x041F;
    case 1255: return 0x040D;
    // 0x0401 is ar_SA, the first of the Arabic entries.
    case 1256: return 0x0401;
    case 1257: return 0x0425;
    case 1258: return 0x042A;
    // Any other value, including 1252, 0 or a negative number, falls back to 0x0409 en_US, so the
    // function never returns an identifier missing from the table.
    default: return 0x0409;
  }
}

// Start of the sort-variant table, searched by full LCID, sort id included.
const SortVariant* SortVariantsBegin() { return std::begin(kSortVariants); }
// One past the last variant. The table holds a single entry, so the range has length one.
const SortVariant* SortVariantsEnd() { return std::end(kSortVariants); }

}  // namespace platform::internal
