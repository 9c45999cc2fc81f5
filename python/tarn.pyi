"""Streaming JSON in constant memory, over tarn's C reader."""
from decimal import Decimal
from typing import Any, Generic, Iterator as _Iterator, Protocol, Tuple, TypeVar, Union

__version__: str
reader_version: str

class _Readable(Protocol):
    def read(self, size: int, /) -> Union[bytes, bytearray, memoryview, str]: ...

Source = Union[_Readable, bytes, bytearray, memoryview, str]

# A value as json.load gives it: dict, list, str, int, Decimal (float with
# use_float=True), bool or None.
Value = Any
Event = Tuple[str, str, Any]

class JSONError(ValueError):
    """The source is not JSON as read. Positions are None where unknown."""
    reason: str
    offset: int | None
    line: int | None
    column: int | None

class IncompleteJSONError(JSONError):
    """The source ends before its JSON text does."""

_T = TypeVar("_T")

class Iterator(_Iterator[_T], Generic[_T]):
    """Reads as it goes; close() releases the document without reading the rest."""
    def __iter__(self) -> "Iterator[_T]": ...
    def __next__(self) -> _T: ...
    def close(self) -> None: ...

def items(source: Source, prefix: str, *, use_float: bool = ..., multiple_values: bool = ...,
          lenient: bool = ...) -> Iterator[Value]: ...
def kvitems(source: Source, prefix: str, *, use_float: bool = ..., multiple_values: bool = ...,
            lenient: bool = ...) -> Iterator[Tuple[str, Value]]: ...
def parse(source: Source, *, use_float: bool = ..., multiple_values: bool = ...,
          lenient: bool = ...) -> Iterator[Event]: ...
def check(source: Source, *, multiple_values: bool = ...) -> None: ...
