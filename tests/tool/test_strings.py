import sys
print("not written yet")
sys.exit(77)
