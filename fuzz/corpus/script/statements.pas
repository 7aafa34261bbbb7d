var R: String; I, J: Integer;
begin
  for I := 1 to 10 do
  begin
    if I mod 3 = 0 then continue;
    case I of
      1: R := R + 'a';
      2..4: R := R + 'b';
      5, 7: R := R + IntToStr(I);
    else
      R := R + '-';
    end;
  end;
  J := 10;
  while J > 0 do begin Dec(J, 3); if J = 4 then break; end;
  repeat Inc(J) until J >= 8;
  try
    J := J div 0;
  except
    R := R + 'caught';
  end;
  try R := R + 'x' finally R := R + 'y' end;
end.
