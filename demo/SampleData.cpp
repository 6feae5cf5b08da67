/*
 * Builds the rows of three tables in two stages: a Define function adds field definitions to a
 * table, and once that table is open the matching Fill function appends records to it. Customers
 * and orders are computed from the same customer index, which is what makes an order's CustNo,
 * city, zip, country, phone and tax rate agree with its customer. Those two fills pass values by
 * position and so depend on the order of the definitions, while the catalogue fill goes by field
 * name and draws a PNG for each creature. The last function is separate from the rows: it changes
 * program-wide format settings and then hands them to a CSV format.
 */
#include "SampleData.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <array>
#include <random>
#include <string>

using namespace zyl;

namespace {
// FillCustomers and FillOrders both loop to this count, so the CustNo values 1000, 1010 ... 1230
// exist on both sides of the link. A separate count in either function would give orders without a
// customer or customers without orders.
constexpr int kCustomers = 24;
constexpr std::array<const char*, 12> kCompanies{
    "Harbour Lights Diving", "Coral Gate Supplies", "Blue Fathom Tours",   "Kelpwood Outfitters",
    "Saltmarsh Trading",     "Reef Runner Co.",     "Tidewater Gear",      "Deep Current Shop",
    "Lagoon Line Charters",  "Seaglass Sports",     "Anchor Point Marine", "Driftwood Divers"};
constexpr std::array<const char*, 8> kCities{"Port Elvar", "Nesby",      "Marlow Bay",
                                             "Quayside",   "Sandhaven",  "Calder Key",
                                             "Westmere",   "Orrin Point"};
constexpr std::array<const char*, 6> kCountries{"Elvaria",  "Nordmark", "Isles of Tor",
                                                "Calderia", "Westland", "Orrinia"};
constexpr std::array<const char*, 8> kContacts{"Ada Brenn",   "Tomas Quill", "Mira Lunde",
                                               "Owen Hale",   "Lia Sorrel",  "Ivo Marsh",
                                               "Nell Carver", "Rune Vale"};
// Entries must fit the ShipVIA field, which is 7 wide: "Courier" fills it exactly. The same holds
// for kPayment, where "Invoice" fills the 7 of PaymentMethod.
constexpr std::array<const char*, 5> kShipVia{"Ferry", "Air", "Courier", "Road", "Sea"};
constexpr std::array<const char*, 4> kPayment{"Credit", "Cash", "Check", "Invoice"};

// One catalogue row before it is stored. The length is in centimetres, and FillCatalogue derives
// the inches and the sentence in the notes from it, so a correction here reaches all three places.
struct TCreature {
  const char* category;
  const char* name;
  const char* latin;
  double length;
  unsigned colour;  // body colour, 0xRRGGBB
};
constexpr std::array<TCreature, 10> kCreatures{{
    {"Tang", "Lemon Drift", "Zebrinus citrus", 20, 0xF2D13A},
    {"Wrasse", "Violet Ribbon", "Taenia violacea", 35, 0x8E5BD6},
    {"Grouper", "Stone Keeper", "Epinus saxatilis", 110, 0x7A6A55},
    {"Angelfish", "Harbour Angel", "Pomacus portuensis", 30, 0x3A8FE0},
    {"Snapper", "Ember Snapper", "Lutjus ignitus", 60, 0xE0502E},
    {"Ray", "Sand Kite", "Dasyus arenarius", 150, 0xC2A878},
    {"Triggerfish", "Pebble Trigger", "Balistes calculus", 40, 0x4BAA6B},
    {"Butterflyfish", "Dawn Wing", "Chaetus aurora", 18, 0xF59AC4},
    {"Eel", "Reed Eel", "Muraena arundo", 120, 0x5C7F3B},
    {"Shark", "Grey Wanderer", "Carcharus vagans", 240, 0x8895A1},
}};

// A simple fish of the creature's colour on a sea-blue ground, saved as PNG.
std::vector<uint8_t> DrawCreature(const TCreature& c, int seed) {
  QImage img(160, 100, QImage::Format_RGB32);
  img.fill(QColor(0x12, 0x4E, 0x78));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // The caller passes the row index as the seed, so the bubbles differ from creature to creature
  // but do not depend on the time or on earlier drawings.
  std::mt19937 rnd(static_cast<unsigned>(seed));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 60));
  for (int i = 0; i < 6; ++i)
    p.drawEllipse(QPointF(rnd() % 160, rnd() % 100), 3 + rnd() % 4, 3 + rnd() % 4);
  // Splits the packed colour by shifting and masking: 0xF2D13A gives red 0xF2, green 0xD1 and blue
  // 0x3A. Red needs no mask because the colours in the table use no bits above the lowest 24.
  QColor body(static_cast<int>(c.colour >> 16), static_cast<int>((c.colour >> 8) & 0xFF),
              static_cast<int>(c.colour & 0xFF));
  p.setBrush(body);
  QPainterPath tail;
  // The tail is a triangle whose tip at x = 40 lies inside the body ellipse, which starts at x =
  // 32. Drawing the body afterwards covers the tip and joins the two shapes.
  tail.moveTo(40, 50);
  tail.lineTo(14, 28);
  tail.lineTo(14, 72);
  tail.closeSubpath();
  p.drawPath(tail);
  p.drawEllipse(QRectF(32, 26, 100, 48));
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(112, 44), 6, 6);
  p.setBrush(Qt::black);
  p.drawEllipse(QPointF(113, 44), 3, 3);
  // The painter has to finish before the image is read for saving; ending it here, rather than at
  // the end of the function, guarantees that the drawing is complete.
  p.end();
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return {bytes.begin(), bytes.end()};
}

// Narrows the plain int results of the date arithmetic in the fills to the 16-bit parts EncodeDate
// takes. Callers must pass a day that exists in the month.
TDateTime Day(int y, int m, int d) {
  return EncodeDate(static_cast<uint16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d));
}
}  // namespace

// FillCustomers lists its 13 values in exactly this order. A field inserted or moved here needs
// the same change there, or later values land in the wrong columns.
void DefineCustomers(TzylMemTable& t) {
  TFieldDefs& d = t.FieldDefs();
  d.Add("CustNo", ftFloat);
  d.Add("Company", ftString, 30);
  d.Add("Addr1", ftString, 30);
  d.Add("Addr2", ftString, 30);
  d.Add("City", ftString, 15);
  d.Add("State", ftString, 20);
  d.Add("Zip", ftString, 10);
  d.Add("Country", ftString, 20);
  d.Add("Phone", ftString, 15);
  d.Add("FAX", ftString, 15);
  d.Add("TaxRate", ftFloat);
  d.Add("Contact", ftString, 20);
  d.Add("LastInvoiceDate", ftDateTime);
}

// FillOrders supplies 21 values in this order. CustNo has the same type as in the customers table,
// and OpenMasterDetail links the two by that name.
void DefineOrders(TzylMemTable& t) {
  TFieldDefs& d = t.FieldDefs();
  d.Add("OrderNo", ftFloat);
  d.Add("CustNo", ftFloat, 0, true);
  d.Add("SaleDate", ftDateTime);
  d.Add("ShipDate", ftDateTime);
  d.Add("EmpNo", ftInteger, 0, true);
  d.Add("ShipToContact", ftString, 20);
  d.Add("ShipToAddr1", ftString, 30);
  d.Add("ShipToAddr2", ftString, 30);
  d.Add("ShipToCity", ftString, 15);
  d.Add("ShipToState", ftString, 20);
  d.Add("ShipToZip", ftString, 10);
  d.Add("ShipToCountry", ftString, 20);
  d.Add("ShipToPhone", ftString, 15);
  d.Add("ShipVIA", ftString, 7);
  d.Add("PO", ftString, 15);
  d.Add("Terms", ftString, 6);
  d.Add("PaymentMethod", ftString, 7);
  d.Add("ItemsTotal", ftCurrency);
  d.Add("TaxRate", ftFloat);
  d.Add("Freight", ftCurrency);
  d.Add("AmountPaid", ftCurrency);
}

// The names, with their spaces, brackets and underscores, are repeated letter for letter in
// FillCatalogue, and the window binds its editors to "Notes" and "graphic".
void DefineCatalogue(TzylMemTable& t) {
  TFieldDefs& d = t.FieldDefs();
  d.Add("Species No", ftFloat);
  d.Add("Category", ftString, 15);
  d.Add("Common_Name", ftString, 30);
  d.Add("Species Name", ftString, 40);
  d.Add("Length (cm)", ftFloat);
  d.Add("Length_In", ftFloat);
  d.Add("Notes", ftMemo);
  d.Add("graphic", ftGraphic);
}

void FillCustomers(TzylMemTable& t) {
  for (int i = 0; i < kCustomers; ++i) {
    const char* city = kCities[static_cast<size_t>(i) % kCities.size()];
    std::string company = kCompanies[static_cast<size_t>(i) % kCompanies.size()];
    // The 12 names are used twice for 24 customers, and the second round is numbered to keep
    // companies distinct: i = 12 gives 12 / 12 + 1 = 2, hence "Harbour Lights Diving 2". The
    // literal 12 stands for the size of kCompanies and has to change with it.
    if (i >= static_cast<int>(kCompanies.size())) company += " " + std::to_string(i / 12 + 1);
    // Adding 10 keeps the ending at two digits for the whole loop, from "555-0110" to "555-0133".
    std::string phone = "555-01" + std::to_string(10 + i);
    // The empty strings hold the places of Addr2 and State. The tax rate cycles through 0, 2.5, 5
    // and 7.5. With i at most 23 the day is at most 24, so the date is valid in any month; i = 13
    // gives 14 February 2025.
    t.AppendRecord({1000.0 + i * 10, company, std::to_string(10 + i * 7) + " Quay Road", "", city,
                    "", std::to_string(40100 + i * 13),
                    kCountries[static_cast<size_t>(i) % kCountries.size()], phone,
                    "555-09" + std::to_string(10 + i), (i % 4) * 2.5,
                    kContacts[static_cast<size_t>(i) % kContacts.size()],
                    Variant::FromDateTime(Day(2025, 1 + i % 12, 1 + i % 27))});
  }
}

void FillOrders(TzylMemTable& t) {
  std::mt19937 rnd(19);
  int orderNo = 5001;
  for (int c = 0; c < kCustomers; ++c) {
    // Customers get 2 to 6 orders in a repeating cycle, 94 in total. orderNo is declared outside
    // both loops and keeps counting across customers, so the numbers run from 5001 to 5094 without
    // repeats.
    int orders = 2 + c % 5;
    for (int k = 0; k < orders; ++k, ++orderNo) {
      // Draws whole cents and then divides, giving amounts from 50.00 to 4049.99. This draw comes
      // before the one for EmpNo below; adding, removing or swapping draws changes the rows that
      // follow.
      double items = 50.0 + static_cast<double>(rnd() % 400000) / 100.0;
      // Remainders of the order number choose the date: 5001 % 12 = 9 and 5001 % 28 = 17 give 18
      // October. Days stop at 28, so February needs no special case. Shipping follows three days
      // later, since a TDateTime counts in days.
      TDateTime sale = Day(2025, 1 + (orderNo % 12), 1 + (orderNo % 28));
      // City, zip, country, phone and tax rate repeat the formulas of FillCustomers with c in
      // place of i; change them together. The contact also moves with k. AmountPaid is zero for k
      // = 0 and k = 3, so a customer has both paid and unpaid orders.
      t.AppendRecord({static_cast<double>(orderNo),
                      1000.0 + c * 10,
                      Variant::FromDateTime(sale),
                      Variant::FromDateTime(sale + 3),
                      static_cast<int>(100 + rnd() % 12),
                      kContacts[static_cast<size_t>(c + k) % kContacts.size()],
                      "Dock " + std::to_string(1 + k),
                      "",
                      kCities[static_cast<size_t>(c) % kCities.size()],
                      "",
                      std::to_string(40100 + c * 13),
                      kCountries[static_cast<size_t>(c) % kCountries.size()],
                      "555-01" + std::to_string(10 + c),
                      kShipVia[static_cast<size_t>(orderNo) % kShipVia.size()],
                      "PO-" + std::to_string(orderNo),
                      k % 2 ? "Net 30" : "FOB",
                      kPayment[static_cast<size_t>(orderNo) % kPayment.size()],
                      items,
                      (c % 4) * 2.5,
                      5.0 + k,
                      k % 3 ? items : 0.0});
    }
  }
}

void FillCatalogue(TzylMemTable& t) {
  for (size_t i = 0; i < kCreatures.size(); ++i) {
    const TCreature& c = kCreatures[i];
    // Append opens a new record, the assignments fill it, and Post stores it; both calls belong
    // inside the loop, one pair for each creature.
    t.Append();
    t.FieldByName("Species No")->SetAsFloat(90100.0 + static_cast<double>(i));
    t.FieldByName("Category")->SetAsString(c.category);
    t.FieldByName("Common_Name")->SetAsString(c.name);
    t.FieldByName("Species Name")->SetAsString(c.latin);
    t.FieldByName("Length (cm)")->SetAsFloat(c.length);
    // Converts centimetres to inches without rounding: 20 cm becomes about 7.874.
    t.FieldByName("Length_In")->SetAsFloat(c.length / 2.54);
    t.FieldByName("Notes")->SetAsString(std::string("The ") + c.name + " is an invented " +
                                        c.category +
                                        " of the sample catalogue.\nIt grows to about " +
                                        std::to_string(static_cast<int>(c.length)) + " cm.");
    t.FieldByName("graphic")->SetAsBytes(DrawCreature(c, static_cast<int>(i)));
    t.Post();
  }
}

void UseDemoFormatSettings(TzylCSVStreamFormat& Format) {
  // These assignments change the shared settings object, so other code that reads it sees them
  // too. They must come before SetFormatSettings, which hands the values to the format.
  zyl::FormatSettings.ShortDateFormat = "mm/dd/yyyy";
  zyl::FormatSettings.DecimalSeparator = '.';
  Format.SetFormatSettings(zyl::FormatSettings);
  // Both directions are switched on together; with just one of them, dates and decimals could be
  // written under one convention and read under another.
  Format.SetsfLocalFormat(TzylStreamFlagsLocalFormat{sfSaveLocalFormat, sfLoadLocalFormat});
}
