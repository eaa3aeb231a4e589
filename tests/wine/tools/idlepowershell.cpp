// Copied as powershell.exe: exits 0 and does nothing, as Wine's own and some locked-down
// systems' PowerShell do.
int wmain() { return 0; }
