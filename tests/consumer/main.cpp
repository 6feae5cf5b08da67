#include <zylMemTableLib.h>

#include <iostream>

int main() {
  std::cout << "consumer: " << Format("%s %d", {"zylMemTable", 795}) << "\n";
  return 0;
}
