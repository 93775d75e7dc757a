"""Exit 0 when the fixed ports of ADDRESS (argument 1) can be bound, 1 with the reason when one
cannot: on a network shared with other programs one of them may hold it on every interface."""
import socket
import sys

address = sys.argv[1]
for port in (49152, 49184, 49216, 49248, 49312, 49344):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.bind((address, port))
    except OSError as e:
        print(f"port {port} of {address} is taken ({e.strerror}): another program holds it on every "
              "interface and this test could get no network namespace of its own")
        sys.exit(1)
    finally:
        s.close()
