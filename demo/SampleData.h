// The demonstration's own sample data: invented customers, their orders, and a small
// catalogue of sea creatures whose pictures are drawn here. Nothing comes from
// elsewhere; a fixed seed gives the same rows on every run.
#pragma once

#include "zylMemTableLib.h"

// tMaster's definitions: CustNo float ... LastInvoiceDate date-time.
void DefineCustomers(TzylMemTable& t);
// tDetailTemplate's definitions: OrderNo float ... AmountPaid currency.
void DefineOrders(TzylMemTable& t);
// The catalogue: Species No, Category, Common_Name, Species Name, Length (cm),
// Length_In, Notes (memo), graphic (a PNG picture).
void DefineCatalogue(TzylMemTable& t);

// Fills an open table defined by the matching Define* with the sample rows.
void FillCustomers(TzylMemTable& t);
void FillOrders(TzylMemTable& t);
void FillCatalogue(TzylMemTable& t);

// The program-wide settings the demonstration uses (short dates "mm/dd/yyyy", decimal
// separator "."), copied into a CSV format that then uses them as they are, so that the
// sample files written by the generator read back in the window.
void UseDemoFormatSettings(TzylCSVStreamFormat& Format);
