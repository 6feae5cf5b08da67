// zylSampleData DIR: writes the demonstration's three sample files, "biolife.csv",
// "customers.csv" and "orders.csv", into DIR from the invented rows of SampleData.
#include <QGuiApplication>
#include <cstdio>
#include <string>

#include "SampleData.h"

namespace {
void Write(void (*define)(TzylMemTable&), void (*fill)(TzylMemTable&), TzylCSVStreamFormat& csv,
           const std::string& file) {
  TzylMemTable t;
  define(t);
  t.Open();
  fill(t);
  t.SaveToFileViaFormat(file, &csv);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zylSampleData DIR\n");
    return 2;
  }
  // The pictures are drawn off screen; no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  try {
    TzylCSVStreamFormat csv;
    UseDemoFormatSettings(csv);
    std::string dir = argv[1];
    Write(DefineCatalogue, FillCatalogue, csv, dir + "/biolife.csv");
    Write(DefineCustomers, FillCustomers, csv, dir + "/customers.csv");
    Write(DefineOrders, FillOrders, csv, dir + "/orders.csv");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zylSampleData: %s\n", e.what());
    return 1;
  }
  return 0;
}
