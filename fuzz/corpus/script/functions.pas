var R: Variant;
function Fact(N: Integer): Integer;
begin
  if N <= 1 then Result := 1 else Result := N * Fact(N - 1);
end;
procedure Swap(var A, B: Variant);
var T: Variant;
begin
  T := A; A := B; B := T;
end;
function Tag(S: String): String;
begin
  Exit('<' + S + '>');
end;
var X, Y: Variant;
begin
  X := 1; Y := 'two';
  Swap(X, Y);
  R := Tag(IntToStr(Fact(6))) + X + Y;
end.
