#!/bin/sh
echo "shell got [$1] [$2]"
exit 3
