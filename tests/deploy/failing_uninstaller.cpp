// Test program: a stand-in for an uninstaller that meets a fatal file error, put where the
// recipe's package has the uninstaller. Ends with 255, as the uninstaller does then.
int main() {
  return 255;
}
