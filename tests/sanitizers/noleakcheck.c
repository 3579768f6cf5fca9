/* Linked into the test compositor in the address build only. The compositor
 * is a test tool: it leaves its signal and timer sources registered at exit
 * (reported as a fault of its own), and LeakSanitizer would fail every test
 * that runs under it for that. Its other ASan and UBSan checks stay on. */
int __lsan_is_turned_off(void);
int __lsan_is_turned_off(void)
{
	return 1;
}
