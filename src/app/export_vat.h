// The page's seasons' VAT for the workbook (ExportExcel's `vat`): the report page's last get_vat
// answer, {seasons: [{name, sales_vat, purchases_vat, difference}], sales_vat, purchases_vat,
// difference}, read as loosely as the report rows are: a missing or wrong-kind amount is 0, a
// name that is not text is empty. Nothing (no table) unless it is an object with a list of
// seasons that is not empty.
#pragma once

#include <optional>

#include "export/vat_table.h"
#include "json/value.h"

namespace tarnel::app {

std::optional<excel::VatTable> vatTableOf(const std::optional<json::Value>& vat);

}  // namespace tarnel::app
