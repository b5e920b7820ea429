#pragma once
// The edits the certificate rows are written from, in row order, as the tests expect them; nullptr
// for the fixed tachograph text and the date.

namespace kalibr::test {

const char* const kRowEdits[23] = {
    "Edit_company",
    "Edit_vlad",
    "Edit_vlad_adress",
    "Edit_VRN3",
    "Edit_VIN3",
    "Edit_year",
    "Edit_odometer3",
    "Edit_model",
    nullptr,
    "Edit_Tach3",
    "Edit_skzi3",
    "Edit_temp",
    "Edit_davlenie",
    "Edit_h",
    "Edit_tyresize3",
    "Edit_L3",
    "Edit_W3",
    "Edit_K3",
    "Edit_plomba_vsego",
    "Edit_plomba_datchik",
    "Edit_plomba_tach",
    "Edit_plomba_kod",
    nullptr,
};

} // namespace kalibr::test
